// Reads the input as an action file, and then judges a probe that has the input as its log text.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "fault_progs/common/action_list.h"
#include "fault_progs/common/ha_log.h"
#include "fault_progs/common/unique_fd.h"

// The arguments are formatted, but the host's syslog is spared.
void hasyslog(int /*level*/, const char* /*id*/, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
}

extern "C" int LLVMFuzzerTestOneInput(const char* data, std::size_t size) {
    const unique_fd file(memfd_create("actions", 0));
    if (write(file.get(), data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    action_list actions;
    read_action_file(actions, "/proc/self/fd/" + std::to_string(file.get()));
    find_action(actions, {DB_ON_LINE, 3113}, {"quelm_remote", std::string_view(data, size)});
    return 0;
}
