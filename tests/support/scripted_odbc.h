// An ODBC library that tests link in place of the real one. It answers as Oracle's driver would.
#pragma once

#include <map>
#include <string>
#include <vector>

struct statistic_row {
    std::string name;
    double value = 0;
};

struct scripted_database {
    // What every query returns. A row's number is its position.
    std::vector<statistic_row> view;

    // The diagnostic with which a call fails, by the position that it takes in `calls`.
    std::map<std::size_t, std::string> failures;

    // Statements as they came, and "CONNECT source|user|password", "FETCH", "CLOSE", "COMMIT",
    // "ROLLBACK" and "DISCONNECT". Ending a transaction when none is open is left out.
    std::vector<std::string> calls;
};

inline scripted_database database;
