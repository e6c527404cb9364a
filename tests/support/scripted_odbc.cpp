/*
 * Plays one Oracle connection from the fixture `database`: statements and transaction steps are
 * logged in `calls`, and queries are answered from `view`. Handles are ignored, since all state is
 * global and there is one connection, one statement and one cursor. call() decides whether a
 * logged step fails, and SQLGetDiagRec() then reports the text it kept. Columns, row status and
 * array size must be set before SQLFetch(), which writes straight into the caller's arrays.
 */
#include "tests/support/scripted_odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdio>
#include <utility>

namespace {

char only_handle = 0;
bool connected = false;
bool in_transaction = false;
bool cursor_open = false;
std::string diagnostic;

std::size_t next_row = 0;
std::size_t array_size = 1;
SQLUSMALLINT* row_status = nullptr;
std::array<void*, 3> columns{};
std::size_t name_size = 0;

std::string text_of(const SQLCHAR* text) {
    return reinterpret_cast<const char*>(text);
}

void copy_text(void* buffer, std::size_t size, const std::string& text) {
    std::snprintf(static_cast<char*>(buffer), size, "%s", text.c_str());
}

SQLRETURN call(const std::string& what) {
    // Looked up before appending, because the key is the position that this call is about to take.
    // With CONNECT at 0 and a select at 1, an entry for 2 makes the first FETCH fail. Failed calls
    // are logged too and take up a position.
    const auto failure = database.failures.find(database.calls.size());
    database.calls.push_back(what);
    if (failure == database.failures.end()) {
        return SQL_SUCCESS;
    }
    diagnostic = failure->second;
    return SQL_ERROR;
}

}  // namespace

// NOLINTBEGIN(readability-named-parameter, readability-inconsistent-declaration-parameter-name)

SQLRETURN SQLAllocHandle(SQLSMALLINT, SQLHANDLE, SQLHANDLE* handle) {
    *handle = &only_handle;
    return SQL_SUCCESS;
}

SQLRETURN SQLFreeHandle(SQLSMALLINT, SQLHANDLE) {
    return SQL_SUCCESS;
}

SQLRETURN SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

SQLRETURN SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

SQLRETURN SQLGetInfo(SQLHDBC, SQLUSMALLINT, SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT*) {
    copy_text(value, static_cast<std::size_t>(size), "Oracle");
    return SQL_SUCCESS;
}

SQLRETURN SQLGetDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT record, SQLCHAR* state, SQLINTEGER*,
                        SQLCHAR* text, SQLSMALLINT size, SQLSMALLINT*) {
    copy_text(state, SQL_SQLSTATE_SIZE + 1, "HY000");
    copy_text(text, static_cast<std::size_t>(size), "[Oracle][ODBC][Ora]" + diagnostic + "\n");
    // There is one diagnostic record, so a caller that loops over the records ends at number 2.
    return record == 1 ? SQL_SUCCESS : SQL_NO_DATA;
}

SQLRETURN SQLConnect(SQLHDBC, SQLCHAR* source, SQLSMALLINT, SQLCHAR* user, SQLSMALLINT,
                     SQLCHAR* password, SQLSMALLINT) {
    const SQLRETURN result =
        call("CONNECT " + text_of(source) + "|" + text_of(user) + "|" + text_of(password));
    connected = result == SQL_SUCCESS;
    return result;
}

SQLRETURN SQLDisconnect(SQLHDBC) {
    cursor_open = false;
    // Without a connection nothing is logged, so positions do not shift. The connection counts as
    // closed even if the logged DISCONNECT is made to fail.
    return std::exchange(connected, false) ? call("DISCONNECT") : SQLRETURN{SQL_ERROR};
}

SQLRETURN SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT how) {
    return std::exchange(in_transaction, false) ? call(how == SQL_COMMIT ? "COMMIT" : "ROLLBACK")
                                                : SQLRETURN{SQL_SUCCESS};
}

SQLRETURN SQLExecDirect(SQLHSTMT, SQLCHAR* text, SQLINTEGER) {
    const SQLRETURN result = call(text_of(text));
    // A query opens a transaction as well, and a failed statement leaves an open one open.
    in_transaction = in_transaction || result == SQL_SUCCESS;
    cursor_open = result == SQL_SUCCESS && text_of(text).starts_with("select");
    next_row = 0;
    return result;
}

SQLRETURN SQLFreeStmt(SQLHSTMT, SQLUSMALLINT option) {
    return option == SQL_CLOSE && std::exchange(cursor_open, false) ? call("CLOSE")
                                                                    : SQLRETURN{SQL_SUCCESS};
}

SQLRETURN SQLBindCol(SQLHSTMT, SQLUSMALLINT number, SQLSMALLINT type, SQLPOINTER array, SQLLEN size,
                     SQLLEN*) {
    // ODBC numbers columns from 1. A number outside 1 to 3 throws.
    columns.at(number - 1U) = array;
    name_size = type == SQL_C_CHAR ? static_cast<std::size_t>(size) : name_size;
    return SQL_SUCCESS;
}

SQLRETURN SQLSetStmtAttr(SQLHSTMT, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    if (attribute == SQL_ATTR_ROW_ARRAY_SIZE) {
        // ODBC passes this number in the pointer itself, not behind it.
        array_size = reinterpret_cast<std::size_t>(value);
    } else if (attribute == SQL_ATTR_ROW_STATUS_PTR) {
        row_status = static_cast<SQLUSMALLINT*>(value);
    }
    return SQL_SUCCESS;
}

SQLRETURN SQLFetch(SQLHSTMT) {
    if (call("FETCH") != SQL_SUCCESS) {
        return SQL_ERROR;
    }
    std::size_t row = 0;
    // With 5 rows in the view and an array of 2, successive fetches fill 2, 2 and 1 rows, and the
    // fourth returns SQL_NO_DATA.
    for (; row < array_size && next_row < database.view.size(); ++row, ++next_row) {
        static_cast<int*>(columns[0])[row] = static_cast<int>(next_row);
        // Each column is an array of its own, so the names lie one bound buffer size apart.
        copy_text(static_cast<char*>(columns[1]) + row * name_size, name_size,
                  database.view[next_row].name);
        static_cast<double*>(columns[2])[row] = database.view[next_row].value;
        row_status[row] = SQL_ROW_SUCCESS;
    }
    return row > 0 ? SQL_SUCCESS : SQL_NO_DATA;
}

// NOLINTEND(readability-named-parameter, readability-inconsistent-declaration-parameter-name)
