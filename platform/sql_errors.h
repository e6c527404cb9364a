// From what an ODBC driver says to what Oracle would have said.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct sql_diagnostic {
    std::string sqlstate;
    std::string text;
};

struct sql_error {
    int number = 0;  // positive
    std::string text;
};

// The error `number` with the text "ORA-nnnnn: " and `words` on one line.
sql_error make_sql_error(int number, std::string_view words);

// The error that the diagnostics of a failed call stand for. Whatever they are, even none at all,
// its number is above 0.
sql_error translate_diagnostics(std::span<const sql_diagnostic> diagnostics);
