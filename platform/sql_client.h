// A small SQL client with Oracle's manners and error numbers, speaking ODBC.
//
// A process has at most one session, with one cursor. Every operation leaves its outcome in
// `sqlca`, and without a session all but sql_connect give -1012. None has a time limit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct sql_communications_area {
    // 0, or sql_no_more_rows, or the error's number negated.
    int sqlcode = 0;

    // Element 2 counts the rows fetched since the cursor was opened. The others stay 0.
    std::array<int, 6> sqlerrd{};
};

inline sql_communications_area sqlca;

constexpr int sql_no_more_rows = 1403;
constexpr int sql_no_such_table = -942;
constexpr int sql_not_logged_on = -1012;

// CONNECT, with `user[/password][@alias]`, after releasing any earlier session. The data source is
// the alias, or ORACLE_SID without one. The login "/" is the user "/" with no password.
void sql_connect(std::string_view login);

// A definition statement. It commits pending work first, and then itself.
void sql_define(std::string_view statement);

// A statement that changes data. Nothing is committed.
void sql_change(std::string_view statement);

// COMMIT WORK.
void sql_commit();

// COMMIT WORK RELEASE. The session is gone afterwards, even if the commit has failed.
void sql_commit_release();

// OPEN: the cursor delivers `query` from its first row, whether or not it was open.
void sql_open_cursor(std::string_view query);

// A text of up to 65 characters, and a NUL.
using sql_varchar = std::array<char, 66>;

// Receives one column, a row in each element. A null value is an error.
using sql_array = std::variant<std::span<std::int32_t>, std::span<double>, std::span<sql_varchar>>;

// FETCH: as many rows as the arrays hold. Fewer, or none, come with sql_no_more_rows.
void sql_fetch(std::span<const sql_array> columns);

// CLOSE.
void sql_close_cursor();

// The text of the last error, in the form "ORA-nnnnn: ...". It never holds the password.
std::string sqlglm();
