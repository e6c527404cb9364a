#include "platform/sql_stand_in.h"

namespace {

struct restatement {
    std::string_view sqlstate;
    std::string_view words;  // found in the text
    std::string_view common;
};

// The first row that fits decides. Every failure to connect is 08001, and only one that is known
// to mean a dead server stays so. A host with two addresses can refuse on one and answer on the
// other, so what a server says comes before what the network says.
constexpr restatement restatements[] = {
    {"42P01", "", "42S02"},
    {"57P01", "", "08S01"},
    {"57P02", "", "08S01"},

    {"08001", "authentication failed", "28000"},
    {"08001", "no password supplied", "28000"},
    {"08001", "pg_hba.conf", "28000"},
    {"08001", "FATAL:  role ", "28000"},
    {"08001", "permission denied", "42501"},
    {"08001", "FATAL:  the database system is", "08001"},
    {"08001", "FATAL:", "HY000"},

    {"08001", "server closed the connection", "08S01"},
    {"08001", "Connection reset", "08S01"},
    {"08001", "Connection refused", "08001"},
    {"08001", "Connection timed out", "08001"},
    {"08001", "timeout expired", "08001"},
    {"08001", "No route to host", "08001"},
    {"08001", "Is the server running locally", "08001"},
    {"08001", "", "HY000"},
};

}  // namespace

std::string statement_for(std::string_view dbms_name, std::string_view statement) {
    // PostgreSQL takes "#" for an operator.
    constexpr std::string_view column = "statistic#";

    std::string text(statement);
    if (const std::size_t at = text.find(column);
        at != std::string::npos && dbms_name == "PostgreSQL") {
        text.insert(at + column.size(), "\"").insert(at, "\"");
    }
    return text;
}

std::string_view common_sqlstate(std::string_view sqlstate, std::string_view text) {
    for (const restatement& row : restatements) {
        if (row.sqlstate == sqlstate && text.find(row.words) != std::string_view::npos) {
            return row.common;
        }
    }
    return sqlstate;
}
