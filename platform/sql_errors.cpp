#include "platform/sql_errors.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>

#include "platform/sql_stand_in.h"

namespace {

constexpr std::string_view ora_prefix = "ORA-";
constexpr std::size_t ora_digits = 5;

// From the range that Oracle leaves to applications, so no policy takes it for a dead instance.
constexpr int unknown_error = 20000;

struct state_number {
    std::string_view sqlstate;
    int number;
    std::string_view words{};  // where the state alone does not tell
};

constexpr state_number state_numbers[] = {
    {"42S02", 942},                      // no such table or view
    {"42501", 1031},                     // no right
    {"28000", 1017},                     // login refused
    {"08001", 1034},                     // server down or starting
    {"08S01", 3113},                     // connection lost
    {"08007", 3113},                     // connection lost in a commit
    {"IM002", 12154},                    // no such data source
    {"IM003", 12154},                    // its driver cannot be loaded
    {"01000", 12154, "Can't open lib"},  // the same, as unixODBC says it
};

// The text from its first "ORA-nnnnn" on. ORA-00000 would turn a failure into a success.
std::optional<sql_error> oracle_error_in(std::string_view text) {
    for (std::size_t at = 0; (at = text.find(ora_prefix, at)) != std::string_view::npos; ++at) {
        const std::string_view digits = text.substr(at + ora_prefix.size(), ora_digits);
        int number = 0;
        const char* end = std::from_chars(digits.begin(), digits.end(), number).ptr;
        if (end - digits.begin() == ora_digits && number > 0) {
            const std::string_view own_text = text.substr(0, text.find_last_not_of("\r\n ") + 1);
            return sql_error{number, std::string(own_text.substr(at))};
        }
    }
    return std::nullopt;
}

}  // namespace

sql_error make_sql_error(int number, std::string_view words) {
    std::string digits = std::to_string(number);
    digits.insert(0, ora_digits - std::min(ora_digits, digits.size()), '0');

    std::string text = std::string(ora_prefix) + digits + ":";
    std::istringstream stream{std::string(words)};
    for (std::string word; stream >> word;) {
        text += " " + word;
    }
    return {number, text};
}

sql_error translate_diagnostics(std::span<const sql_diagnostic> diagnostics) {
    for (const sql_diagnostic& diagnostic : diagnostics) {
        if (const std::optional<sql_error> error = oracle_error_in(diagnostic.text)) {
            return *error;
        }
    }
    for (const sql_diagnostic& diagnostic : diagnostics) {
        const std::string_view sqlstate = common_sqlstate(diagnostic.sqlstate, diagnostic.text);
        for (const state_number& row : state_numbers) {
            if (row.sqlstate == sqlstate && diagnostic.text.find(row.words) != std::string::npos) {
                return make_sql_error(row.number, diagnostic.text);
            }
        }
    }
    return make_sql_error(unknown_error, diagnostics.empty() ? "the driver gave no reason"
                                                             : diagnostics.front().text);
}
