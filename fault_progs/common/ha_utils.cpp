#include "fault_progs/common/ha_utils.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

void close_inherited_descriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == 0) {
        std::exit(EXIT_FAILURE);
    }
    if (close_range(0, UINT_MAX, 0) != 0) {
        // Kernels before 5.9 lack the call.
        for (rlim_t fd = 0; fd < limit.rlim_max; ++fd) {
            close(static_cast<int>(fd));
        }
    }
}

void open_standard_descriptors() {
    // Left free, their numbers would go to our pipes, and a command's output into a probe.
    if (open("/dev/console", O_RDWR | O_NOCTTY) < 0) {
        open("/dev/null", O_RDWR);
    }
    dup2(STDIN_FILENO, STDOUT_FILENO);
    dup2(STDIN_FILENO, STDERR_FILENO);
}

}  // namespace

void make_daemon() {
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("cannot fork");
        std::exit(EXIT_FAILURE);
    }
    if (pid > 0) {
        _exit(EXIT_SUCCESS);
    }
    close_inherited_descriptors();
    open_standard_descriptors();
    setsid();
}

int to_int(const std::string& text) {
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return value;
}

int environment_number(const char* name) {
    return to_int(environment(name).value_or(""));
}

std::string_view take_until(std::string_view& text, std::string_view separators) {
    const std::string_view front = text.substr(0, text.find_first_of(separators));
    text.remove_prefix(std::min(front.size() + 1, text.size()));
    return front;
}
