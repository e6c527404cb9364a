// Finding an instance in Oracle's net-service file.
#pragma once

#include <istream>
#include <optional>
#include <string>

// The alias of the first entry that holds both (HOST = host) and (SID = sid) or
// (SERVICE_NAME = sid), at any depth. Keys match in any letter case, values exactly. No input is an
// error: a malformed file at worst gives no alias.
std::optional<std::string> find_tns_alias(std::istream& file, const std::string& host,
                                          const std::string& sid);
