// Detaching, and reading what the invoker handed over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Returns in a new process with a session of its own, the console as its standard descriptors and
// no other descriptor open. The calling process exits: with 0, or with 1 when it cannot fork.
void make_daemon();

// The number that `text` begins with, read as atoi reads it, except that one beyond int saturates.
int to_int(const std::string& text);

// The variable's value, or none when it is unset.
std::optional<std::string> environment(const char* name);

// The number in the variable, or 0 when it is unset.
int environment_number(const char* name);

// Removes and returns the front of `text`, up to and including the first of the `separators`. The
// result leaves that separator out.
std::string_view take_until(std::string_view& text, std::string_view separators);
