// Commands run through the shell.
#pragma once

#include <string>
#include <string_view>

// Quotes `text` so that the shell takes it literally, as one word.
std::string shell_word(std::string_view text);

// Runs `line` to its end, however long that takes, and returns its exit status: 128 plus the
// signal's number when a signal ended it, and 255 when no shell could be started. Meanwhile
// SIGTERM ends the monitor and SIGQUIT is ignored.
int run_command(const std::string& line);
