// One pass over the bytes and no grammar: sites have files that only just work, and rely on how
// they are read.

#include "fault_progs/oracle/oracle8/tnsnames.h"

#include <limits>

namespace {

struct scan_state {
    // The innermost "(key=value)" so far, or the text before an entry's first group. None between
    // a ")" inside an entry and the next "(": what stands there is never looked at.
    std::optional<std::string> group = "";

    long depth = 0;
    bool in_key = false;
    bool new_line = false;

    // Of the current entry. The alias is taken at its first "=".
    std::optional<std::string> alias;
    bool host_found = false;
    bool instance_found = false;
};

void store(scan_state& scan, char byte) {
    if (scan.group) {
        *scan.group += byte;
    }
}

void begin_entry(scan_state& scan) {
    scan.alias.reset();
    scan.new_line = false;
    scan.group = "";
}

void read_ordinary(scan_state& scan, char byte) {
    if (scan.new_line && scan.depth == 0) {
        begin_entry(scan);
    }
    const bool lower = scan.in_key && byte >= 'A' && byte <= 'Z';
    store(scan, lower ? static_cast<char>(byte - 'A' + 'a') : byte);
}

void read_equals(scan_state& scan) {
    scan.in_key = false;
    if (!scan.alias) {
        scan.alias = scan.group.value_or("");
    }
    store(scan, '=');
}

void open_group(scan_state& scan) {
    ++scan.depth;
    scan.group = "(";
    scan.in_key = true;
}

// True when this group completes the entry that is looked for.
bool close_group(scan_state& scan, const std::string& host, const std::string& sid) {
    store(scan, ')');
    --scan.depth;

    if (scan.group == "(host=" + host + ")") {
        scan.host_found = true;
    } else if (scan.group == "(sid=" + sid + ")" || scan.group == "(service_name=" + sid + ")") {
        scan.instance_found = true;
    }
    if (scan.host_found && scan.instance_found) {
        return true;
    }
    scan.group.reset();
    if (scan.depth == 0) {
        scan.host_found = scan.instance_found = false;
        begin_entry(scan);
    }
    return false;
}

}  // namespace

std::optional<std::string> find_tns_alias(std::istream& file, const std::string& host,
                                          const std::string& sid) {
    scan_state scan;
    for (char byte = 0; file.get(byte);) {
        switch (byte) {
        case ' ':
        case '\t':
            break;
        case '#':
            file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            [[fallthrough]];
        case '\n':
            scan.new_line = true;
            break;
        case '(':
            open_group(scan);
            break;
        case '=':
            read_equals(scan);
            break;
        case ')':
            if (close_group(scan, host, sid)) {
                return scan.alias.value_or("");
            }
            break;
        default:
            read_ordinary(scan, byte);
        }
    }
    return std::nullopt;
}
