/*
 * Hands out what was added to a log file since the last look; the descriptor's own offset marks
 * how far it has read. init_scan_log_file must come first and skips the old content by seeking to
 * the end. scan_log_file then reads from the offset on, and after a rotation puts the new file's
 * bytes behind the old one's in the same buffer.
 */
#include "fault_progs/common/scan_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "fault_progs/common/ha_log.h"
#include "fault_progs/common/unique_fd.h"

namespace {

constexpr std::size_t first_buffer_bytes = 256;

// A larger buffer is given back, so that one burst of messages is not paid for for years.
constexpr std::size_t kept_buffer_bytes = 65536;

std::string log_file_name;
unique_fd log_fd;
std::vector<char> log_file_buffer;

unique_fd open_log_file() {
    unique_fd file(open(log_file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        hasyslog(LOG_ERR, "4320", "Could not open DBMS log file '%s': %m", log_file_name.c_str());
    }
    return file;
}

bool resize_buffer(std::size_t bytes) {
    try {
        log_file_buffer.resize(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
}

bool path_names_another_file() {
    struct stat held {};
    struct stat named {};
    // Device and inode together identify a file. If the path is missing for a moment during a
    // rotation, stat fails and the old file stays in use.
    return fstat(log_fd.get(), &held) == 0 && stat(log_file_name.c_str(), &named) == 0 &&
           (held.st_dev != named.st_dev || held.st_ino != named.st_ino);
}

void rewind_if_truncated() {
    struct stat held {};
    // An offset of 5000 in a file that now has 200 bytes shows truncation; when both are equal,
    // there is just nothing new.
    if (fstat(log_fd.get(), &held) == 0 && held.st_size < lseek(log_fd.get(), 0, SEEK_CUR)) {
        lseek(log_fd.get(), 0, SEEK_SET);
    }
}

// Reads on behind the `total` bytes in the buffer. False when memory ends before the file does.
bool read_rest(std::size_t& total) {
    for (;;) {
        // Resizing keeps the bytes already read: 256 grow to 512, then 1024. If it fails, the
        // offset stands behind the last byte read, and the next call goes on there.
        if (total == log_file_buffer.size() && !resize_buffer(2 * total)) {
            hasyslog(LOG_ERR, "4310", "Could not enlarge buffer for DBMS log file: %m");
            return false;
        }
        const ssize_t count =
            read(log_fd.get(), &log_file_buffer[total], log_file_buffer.size() - total);
        if (count <= 0) {
            return true;
        }
        total += static_cast<std::size_t>(count);
    }
}

}  // namespace

bool init_scan_log_file(const std::string& path) {
    log_file_name = path;
    log_fd = open_log_file();
    if (log_fd && lseek(log_fd.get(), 0, SEEK_END) < 0) {
        hasyslog(LOG_ERR, "4330", "Error seeking to end of DBMS log file '%s': %m", path.c_str());
        log_fd = {};
    }
    return static_cast<bool>(log_fd);
}

std::optional<std::string_view> scan_log_file() {
    if (!log_fd) {
        return std::nullopt;
    }
    if (log_file_buffer.size() > kept_buffer_bytes) {
        log_file_buffer = std::vector<char>();
    }
    if (log_file_buffer.empty() && !resize_buffer(first_buffer_bytes)) {
        hasyslog(LOG_ERR, "4300", "Could not allocate buffer for DBMS log messages: %m");
        return std::nullopt;
    }

    // Asked before the read: what the old file got just before a rotation is then part of it.
    const bool rotated = path_names_another_file();
    rewind_if_truncated();
    std::size_t total = 0;
    // If memory ran out, or the new file cannot be opened, log_fd stays on the old file and the
    // next call notices the rotation again.
    if (read_rest(total) && rotated) {
        if (unique_fd successor = open_log_file()) {
            log_fd = std::move(successor);
            read_rest(total);
        }
    }
    return std::string_view(log_file_buffer.data(), total);
}
