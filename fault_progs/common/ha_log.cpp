#include "fault_progs/common/ha_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <memory_resource>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "fault_progs/common/clock.h"
#include "fault_progs/common/ha_utils.h"
#include "fault_progs/common/signals.h"
#include "fault_progs/common/unique_fd.h"

namespace {

struct facility_name {
    std::string_view name;
    int facility;
};

constexpr facility_name fac_names[] = {
    {"LOG_KERN", LOG_KERN},     {"LOG_USER", LOG_USER},     {"LOG_MAIL", LOG_MAIL},
    {"LOG_DAEMON", LOG_DAEMON}, {"LOG_AUTH", LOG_AUTH},     {"LOG_SYSLOG", LOG_SYSLOG},
    {"LOG_LPR", LOG_LPR},       {"LOG_NEWS", LOG_NEWS},     {"LOG_UUCP", LOG_UUCP},
    {"LOG_CRON", LOG_CRON},     {"LOG_LOCAL0", LOG_LOCAL0}, {"LOG_LOCAL1", LOG_LOCAL1},
    {"LOG_LOCAL2", LOG_LOCAL2}, {"LOG_LOCAL3", LOG_LOCAL3}, {"LOG_LOCAL4", LOG_LOCAL4},
    {"LOG_LOCAL5", LOG_LOCAL5}, {"LOG_LOCAL6", LOG_LOCAL6}, {"LOG_LOCAL7", LOG_LOCAL7},
};

struct service_log {
    std::string_view service;
    const char* path;
};

constexpr service_log service_logs[] = {
    {"oracle", "/var/opt/QVTRkdor/quelm.log"},
    {"informix", "/var/opt/QVTRkdinf/quelm.log"},
    {"sybase", "/var/opt/QVTRkdsyb/quelm.log"},
};

constexpr std::string_view action_message_id = "2050";

// Enough for any ordinary message. Longer ones continue on the heap.
constexpr std::size_t message_stack_bytes = 4096;

std::string instance_name;
std::string instance_logical_host;
std::string syslog_id;
int syslog_fac = LOG_LOCAL0;
int syslog_mask = 0;
bool debug_flag = false;
unique_fd log_fp;

bool print_connect = true;
bool print_OK = true;
bool print_disconnect = true;

std::optional<int> decode_syslog_facility(std::string_view name) {
    for (const facility_name& row : fac_names) {
        if (row.name == name) {
            return row.facility;
        }
    }
    return std::nullopt;
}

void open_quelm_log(std::string_view service) {
    const bool enable_logging = environment_number("QUELM_LOG_DISABLE") == 0;
    for (const service_log& row : service_logs) {
        if (!enable_logging || row.service != service) {
            continue;
        }
        log_fp = unique_fd(open(row.path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
        if (debug_flag) {
            dprintf(STDOUT_FILENO, log_fp ? "opened log file %s\n" : "Could not open log file %s\n",
                    row.path);
        }
    }
}

std::pmr::string join(std::pmr::memory_resource& memory,
                      std::initializer_list<std::string_view> pieces) {
    std::pmr::string text(&memory);
    for (const std::string_view piece : pieces) {
        text += piece;
    }
    return text;
}

std::pmr::string make_ident(std::pmr::memory_resource& memory, std::string_view id,
                            std::string_view host) {
    return join(memory, {"ID[", syslog_id, ".", id, "]: ", host, ":", instance_name});
}

[[gnu::format(printf, 3, 0)]] std::pmr::string
format_text(std::pmr::memory_resource& memory, int error, const char* format, va_list arguments) {
    const auto print_into = [&](char* buffer, std::size_t size) {
        va_list copy;
        va_copy(copy, arguments);
        errno = error;
        const int length = std::vsnprintf(buffer, size, format, copy);
        va_end(copy);
        return length < 0 ? 0 : static_cast<std::size_t>(length);
    };
    std::pmr::string text(print_into(nullptr, 0), '\0', &memory);
    print_into(text.data(), text.size() + 1);
    return text;
}

// One write for each line, so that the lines of all processes that share the file stay whole.
void write_line(std::pmr::memory_resource& memory, std::string_view ident, std::string_view text) {
    const std::time_t now = wall_time();
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> date{};
    std::strftime(date.data(), date.size(), "%b %d %T", &local);

    const std::pmr::string line = join(memory, {date.data(), " ", ident, ": ", text, "\n"});
    std::ignore = write(log_fp.get(), line.data(), line.size());
}

// The connection lasts for one message, because the identifier is in the ident.
void write_syslog(int level, const char* ident, const char* text) {
    openlog(ident, LOG_NOWAIT, syslog_fac);
    setlogmask(syslog_mask);
    syslog(level, "%s", text);
    closelog();
}

// Whether this action message says something new, given those before it.
bool note_action_text(std::string_view text) {
    if (text == "Connected to database") {
        return std::exchange(print_connect, false);
    }
    if (text == "RDBMS appears to be ok") {
        return std::exchange(print_OK, false);
    }
    if (text == "disconnected from database") {
        return std::exchange(print_disconnect, false);
    }
    print_connect = print_OK = print_disconnect = true;
    return true;
}

}  // namespace

void log_startup(const std::string& program, const std::string& instance,
                 const std::string& logical_host, bool verbose, bool debug, int level,
                 const char* id, const std::string& service) {
    const std::string program_name = program.substr(program.rfind('/') + 1);
    syslog_id = environment("HA_SLOGTAG").value_or("QVTRcluster.ha") + "." + program_name;
    instance_name = instance;
    instance_logical_host = logical_host;
    syslog_fac =
        decode_syslog_facility(environment("HA_SLOGFACILITY").value_or("")).value_or(LOG_LOCAL0);
    syslog_mask = LOG_UPTO(LOG_NOTICE) | (verbose ? LOG_MASK(LOG_INFO) : 0) |
                  (debug ? LOG_MASK(LOG_DEBUG) : 0);
    debug_flag = debug;
    open_quelm_log(service);
    hasyslog(level, id, "starting up");
}

void hasyslog(int level, const char* id, const char* format, ...) {
    if (level == LOG_DEBUG && !debug_flag) {
        return;
    }
    const int error = errno;
    const signal_scope logging(stop_signals::held);

    // The heap is not to be trusted when the probe child is signalled or when memory has run out,
    // and both are worth a message.
    std::array<std::byte, message_stack_bytes> stack;
    std::pmr::monotonic_buffer_resource memory(stack.data(), stack.size());

    va_list arguments;
    va_start(arguments, format);
    try {
        const std::pmr::string text = format_text(memory, error, format, arguments);
        const std::pmr::string ident = make_ident(memory, id, instance_logical_host);
        write_syslog(level, ident.c_str(), text.c_str());
        if (log_fp && id != action_message_id) {
            write_line(memory, ident, text);
        }
    } catch (const std::bad_alloc&) {
        // Better to lose one huge message than the monitor.
    }
    va_end(arguments);
    errno = error;
}

void log_action_message(const char* id, const std::string& text) {
    if (log_fp && note_action_text(text)) {
        std::pmr::monotonic_buffer_resource memory;
        write_line(memory, make_ident(memory, id, ""), text);
    }
}

void log_shutdown() {
    hasyslog(LOG_NOTICE, "2170", "shutting down");
    log_fp = {};
}
