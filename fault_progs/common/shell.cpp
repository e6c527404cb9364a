#include "fault_progs/common/shell.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "fault_progs/common/signals.h"

namespace {

constexpr int status_not_found = 127;
constexpr int status_of_signal_0 = 128;
constexpr int status_without_shell = 255;

}  // namespace

std::string shell_word(std::string_view text) {
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'') {
            word += R"('\'')";
        } else {
            word += c;
        }
    }
    return word + "'";
}

int run_command(const std::string& line) {
    // The command inherits this mask, and so starts with no signal blocked.
    const signal_scope waiting(stop_signals::admitted);
    errno = 0;
    const int status = std::system(line.c_str());

    // Only errno tells a shell that never started from one that did not find the command.
    if (status == -1 || (WEXITSTATUS(status) == status_not_found && errno != 0)) {
        return status_without_shell;
    }
    return WIFSIGNALED(status) ? status_of_signal_0 + WTERMSIG(status) : WEXITSTATUS(status);
}
