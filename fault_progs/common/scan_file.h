// Follows the database's own log file, through truncation and rotation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Opens the file at its end. If that fails, which is logged, scanning stays off for the run.
bool init_scan_log_file(const std::string& path);

// The bytes appended since the previous call, valid until the next one. None when scanning is off
// or there is no memory at all; what does not fit into memory comes with the next call.
std::optional<std::string_view> scan_log_file();
