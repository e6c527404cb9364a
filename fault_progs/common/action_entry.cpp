/*
 * Turns the columns of one action-file line into an entry, and tests entries against the outcome
 * of a probe. Words for states and actions are looked up in fixed tables, flags become optional
 * booleans, and three columns become compiled patterns. Parsing and matching share one convention:
 * a condition that is left unset restricts nothing. Matching changes neither the entry nor the
 * record, so one parsed table can serve probe after probe.
 */
#include "fault_progs/common/action_entry.h"

#include <string_view>

#include "fault_progs/common/ha_log.h"

namespace {

struct state_word {
    std::string_view word;
    db_state state;
};

constexpr state_word state_words[] = {
    {"*", DB_DONT_CARE},
    {"co", DB_CONNECTING},
    {"on", DB_ON_LINE},
    {"di", DB_DISCONNECTING},
};

struct action_word {
    std::string_view word;
    std::string_view letter;
    action_type action;
};

constexpr action_word action_words[] = {
    {"none", "n", ACTION_NONE},         {"restart", "r", ACTION_RESTART},
    {"takeover", "t", ACTION_TAKEOVER}, {"stop", "s", ACTION_STOP},
    {"config", "c", ACTION_CONFIG},     {"fmstart", "f", ACTION_FMSTART},
};

// Serves both state columns. The fallback therefore means any state in the condition and no change
// of state in the consequence.
db_state encode_db_state(const std::string& text, int line) {
    for (const state_word& row : state_words) {
        if (text == row.word) {
            return row.state;
        }
    }
    hasyslog(LOG_ERR, "4010", "encode_db_state: Invalid state value in line %d of action file: %s",
             line, text.c_str());
    return DB_DONT_CARE;
}

action_type encode_action_type(const std::string& text, int line) {
    for (const action_word& row : action_words) {
        if (text == row.word || text == row.letter) {
            return row.action;
        }
    }
    // An empty column quietly means no action; only a word that is not in the table is logged.
    if (!text.empty()) {
        hasyslog(LOG_ERR, "4020",
                 "encode_action_type: invalid action type in line %d of action file: '%s'", line,
                 text.c_str());
    }
    return ACTION_NONE;
}

std::optional<bool> encode_flag(const std::string& text, const char* name, int line) {
    if (text == "*") {
        return std::nullopt;
    }
    if (text != "0" && text != "1") {
        hasyslog(LOG_ERR, "4030", "encode_flag: Invalid value for %s in line %d in action file: %s",
                 name, line, text.c_str());
    }
    // Text that is neither 0 nor 1 has been logged by now and counts as 0.
    return text == "1";
}

// Compiles `source` for the column that reads `text`. False when it does not compile.
bool encode_pattern(std::optional<pattern>& field, const std::string& text,
                    const std::string& source) {
    if (text.empty() || text == "*") {
        return true;
    }
    // A source that does not compile leaves the field empty, and the column then sets no
    // condition.
    field = compile_pattern(source);
    return field.has_value();
}

bool flag_holds(std::optional<bool> wanted, int value) {
    // The value is compared as a number, so one other than 0 and 1 satisfies neither setting, only
    // an absent one.
    return !wanted || static_cast<int>(*wanted) == value;
}

bool re_eqs(const pattern& wanted, std::optional<std::string_view> subject) {
    // A missing subject never matches: an entry that names a dead process cannot apply when
    // nothing died.
    return subject && pattern_found(wanted, *subject);
}

}  // namespace

action_entry new_action_entry(const action_columns& columns, int line) {
    // The names follow the order of the columns in the file. The last one is empty when a line has
    // only eight fields.
    const auto& [state, error, died, log, time_out, internal, new_state, action, message] = columns;

    action_entry entry;
    entry.db_state = encode_db_state(state, line);
    // Patterns are searched for anywhere in the subject, so the anchors are needed: without them
    // "1" would also be found in error 1031.
    if (!encode_pattern(entry.dbms_error, error, "^" + error + "$")) {
        hasyslog(LOG_ERR, "4050",
                 "Invalid regular expression '%s' in line %d in action file (field DBMS error)",
                 error.c_str(), line);
    }
    // Unanchored, so "quelm" covers both quelm_local and quelm_remote.
    if (!encode_pattern(entry.process_died, died, died)) {
        hasyslog(LOG_ERR, "4060",
                 "Invalid regular expression '%s' in line %d in action file (field process_died)",
                 died.c_str(), line);
    }
    if (!encode_pattern(entry.log_message, log, log)) {
        hasyslog(LOG_ERR, "4070",
                 "Invalid regular expression '%s' in line %d in action file (field log_message)",
                 log.c_str(), line);
    }
    entry.time_out_flag = encode_flag(time_out, "time out", line);
    entry.internal_error = encode_flag(internal, "internal error", line);
    entry.action = encode_action_type(action, line);
    if (!message.empty()) {
        entry.message = message;
    }
    entry.new_db_state = encode_db_state(new_state, line);
    return entry;
}

bool action_entry_match(const action_entry& entry, const db_info& record,
                        const probe_findings& found) {
    // The log text comes last because it can be huge; it is searched only when every other
    // condition holds. The temporary number string lives until the whole expression is done, so
    // the view of it stays valid.
    return (entry.db_state == DB_DONT_CARE || entry.db_state == record.db_state) &&
           flag_holds(entry.time_out_flag, found.timed_out) &&
           flag_holds(entry.internal_error, record.internal_error) &&
           (!entry.dbms_error || re_eqs(*entry.dbms_error, std::to_string(record.dbms_error))) &&
           (!entry.process_died || re_eqs(*entry.process_died, found.died)) &&
           (!entry.log_message || re_eqs(*entry.log_message, found.log_text));
}
