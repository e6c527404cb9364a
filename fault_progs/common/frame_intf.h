// Asking the cluster framework to move the service.
#pragma once

#include <optional>
#include <string>

// A remote monitor, which has a `host`, asks to take the service; the local one asks to give it
// away. Logs a failure.
bool request_takeover(const std::string& instance, const std::optional<std::string>& host,
                      const std::string& service);
