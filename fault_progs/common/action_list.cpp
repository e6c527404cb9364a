#include "fault_progs/common/action_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "fault_progs/common/ha_log.h"
#include "fault_progs/common/ha_utils.h"
#include "fault_progs/common/signals.h"
#include "fault_progs/common/unique_fd.h"

namespace {

constexpr std::size_t max_entries = 400;
constexpr int required_fields = 8;  // the message may be left out

// Makes a system call that can block, as those on a named pipe do, open to a stop signal.
auto stoppable(auto system_call) {
    const signal_scope waiting(stop_signals::admitted);
    return system_call();
}

// The whole file, or none with the reason in errno.
std::optional<std::string> read_file(const std::string& path) {
    const unique_fd file(stoppable([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 4096> block{};
    while (const auto count = stoppable([&] { return read(file.get(), &block, block.size()); })) {
        if (count < 0) {
            return std::nullopt;
        }
        text.append(block.data(), static_cast<std::size_t>(count));
    }
    return text;
}

// The first line of `text` with its newline, which ends a field even if that is empty.
std::string_view take_line(std::string_view& text) {
    const std::string_view line = text.substr(0, std::min(text.find('\n'), text.size() - 1) + 1);
    text.remove_prefix(line.size());
    return line;
}

// Returns how many columns the line has filled. Further fields are ignored.
int split_fields(std::string_view line, action_columns& columns) {
    std::size_t count = 0;
    while (!line.empty() && count < columns.size()) {
        columns[count++] = take_until(line, "\t\n");
    }
    return static_cast<int>(count);
}

}  // namespace

bool read_action_file(action_list& actions, const std::string& path) {
    actions.clear();
    const std::optional<std::string> text = read_file(path);
    if (!text) {
        hasyslog(LOG_ERR, "4080", "error reading action file '%s': %m", path.c_str());
        return false;
    }
    std::string_view rest = *text;
    for (int number = 1; !rest.empty(); ++number) {
        const std::string_view line = take_line(rest);
        if (line.front() == '#' || line.front() == '\0') {
            continue;
        }
        action_columns columns;
        if (const int fields = split_fields(line, columns); fields < required_fields) {
            hasyslog(LOG_ERR, "4090",
                     "Wrong number of fields in line %d of action file '%s' (expected 8 or 9, "
                     "got %d)",
                     number, path.c_str(), fields);
            continue;
        }
        if (actions.size() == max_entries) {
            hasyslog(LOG_ERR, "4100", "too many actions - list is full!");
            return false;
        }
        actions.push_back(new_action_entry(columns, number));
    }
    return true;
}

const action_entry* find_action(const action_list& actions, const db_info& record,
                                const probe_findings& found) {
    for (const action_entry& entry : actions) {
        if (entry.log_message) {
            admit_pending_stop_signal();  // the log text can be huge
        }
        if (action_entry_match(entry, record, found)) {
            return &entry;
        }
    }
    return nullptr;
}
