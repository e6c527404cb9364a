/*
 * Runs SQL through ODBC and reports each outcome in Oracle's terms. The public calls share one
 * session, sqlca and the text of the last error, and no lock guards them. All but sql_connect
 * first go through logged_on, which clears sqlcode and refuses when there is no session. A failed
 * ODBC call reaches sqlca by way of check, which collects the driver's diagnostics and has them
 * translated, and fail, which stores the number and the masked text. Definitions and changes run
 * on one statement handle and the query on another, so a change does not disturb the handle of an
 * open cursor.
 */
#include "platform/sql_client.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/sql_errors.h"
#include "platform/sql_stand_in.h"

namespace {

template <SQLSMALLINT Type>
struct handle_freer {
    // unique_ptr calls this only for a handle that is not null. The results are ignored, so a
    // connection that never reached its server is freed as well, and sqlca keeps the error that
    // led here.
    void operator()(SQLHANDLE handle) const {
        if constexpr (Type == SQL_HANDLE_DBC) {
            // The driver refuses to disconnect in the middle of a transaction.
            SQLEndTran(Type, handle, SQL_ROLLBACK);
            // ODBC does not free a handle that is still connected, so this has to come before
            // SQLFreeHandle.
            SQLDisconnect(handle);
        }
        SQLFreeHandle(Type, handle);
    }
};

template <SQLSMALLINT Type>
using odbc_handle = std::unique_ptr<void, handle_freer<Type>>;

struct login_fields {
    std::string user;
    std::string password;
    std::string data_source;
};

// The members are freed from the bottom up, as ODBC requires.
struct open_session {
    odbc_handle<SQL_HANDLE_DBC> connection;
    odbc_handle<SQL_HANDLE_STMT> statement;
    odbc_handle<SQL_HANDLE_STMT> cursor;
    std::string dbms_name;
};

// Outlives the sessions, so that the driver is loaded once and not at every connect.
odbc_handle<SQL_HANDLE_ENV> environment;

// Null until sql_connect has completed every step. The helpers below dereference it unchecked and
// rely on logged_on having returned true.
std::unique_ptr<open_session> session;
std::string session_password;
std::string last_error_text;

SQLCHAR* odbc_text(std::span<char> text) {
    return reinterpret_cast<SQLCHAR*>(text.data());
}

// ODBC passes numeric attributes in the place of a pointer.
SQLPOINTER odbc_number(SQLULEN number) {
    return reinterpret_cast<SQLPOINTER>(number);  // NOLINT(performance-no-int-to-ptr)
}

// "u/p@db" gives user "u", password "p" and source "db". The first "@" ends the account and the
// first "/" in it ends the user. Without an "@", or with nothing after it, the source is
// ORACLE_SID, or empty if that is unset.
login_fields split_login(std::string_view login) {
    const std::size_t at_sign = std::min(login.find('@'), login.size());
    const std::string_view account = login.substr(0, at_sign);
    const std::size_t slash = account == "/" ? std::string_view::npos : account.find('/');

    login_fields fields;
    fields.user = account.substr(0, slash);
    if (slash != std::string_view::npos) {
        fields.password = account.substr(slash + 1);
    }
    if (at_sign + 1 < login.size()) {
        fields.data_source = login.substr(at_sign + 1);
    } else if (const char* sid = std::getenv("ORACLE_SID")) {
        fields.data_source = sid;
    }
    return fields;
}

// A driver is free to quote what it was given.
std::string without_password(std::string text) {
    constexpr std::string_view mask = "***";
    // The search starts behind the number, so a password such as "942" cannot damage it. An empty
    // password is skipped, because it would be found at every position.
    std::size_t at = std::string_view("ORA-nnnnn").size();
    while (!session_password.empty() &&
           (at = text.find(session_password, at)) != std::string::npos) {
        text.replace(at, session_password.size(), mask);
        // Steps over the mask. A password of "*" would otherwise be found inside it again and the
        // loop would not end.
        at += mask.size();
    }
    return text;
}

void fail(sql_error error) {
    // Error numbers are positive until here: 942 becomes -942, which callers compare with
    // sql_no_such_table.
    sqlca.sqlcode = -error.number;
    last_error_text = without_password(std::move(error.text));
}

std::vector<sql_diagnostic> diagnostics_of(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<sql_diagnostic> diagnostics;
    std::array<char, SQL_SQLSTATE_SIZE + 1> sqlstate{};
    std::vector<char> text(SHRT_MAX);  // the longest that the call can return
    SQLINTEGER native_number = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT record = 1;
         SQL_SUCCEEDED(SQLGetDiagRec(type, handle, record, odbc_text(sqlstate), &native_number,
                                     odbc_text(text), SHRT_MAX, &length));
         ++record) {
        diagnostics.push_back({sqlstate.data(), text.data()});
    }
    return diagnostics;
}

// Whether a call on `handle` that returned `result` has succeeded. If not, sqlca says why.
template <SQLSMALLINT Type>
bool check(const odbc_handle<Type>& handle, SQLRETURN result) {
    // Success with a warning counts as success and leaves sqlca alone. SQL_NO_DATA does not, so
    // callers for whom it is normal test for it first.
    if (SQL_SUCCEEDED(result)) {
        return true;
    }
    fail(translate_diagnostics(diagnostics_of(Type, handle.get())));
    return false;
}

template <SQLSMALLINT Type, SQLSMALLINT ParentType>
bool allocate(odbc_handle<Type>& handle, const odbc_handle<ParentType>& parent) {
    SQLHANDLE fresh = SQL_NULL_HANDLE;
    // A failed allocation leaves no new handle to ask, so the diagnostics are read from the
    // parent.
    if (!check(parent, SQLAllocHandle(Type, parent.get(), &fresh))) {
        return false;
    }
    handle.reset(fresh);
    return true;
}

bool ensure_environment() {
    return environment ||
           (allocate(environment, odbc_handle<SQL_HANDLE_ENV>()) &&
            check(environment, SQLSetEnvAttr(environment.get(), SQL_ATTR_ODBC_VERSION,
                                             odbc_number(SQL_OV_ODBC3), 0)));
}

// The three values stay apart: in a connection string, one could set the driver's options.
bool log_on(const odbc_handle<SQL_HANDLE_DBC>& connection, login_fields& login) {
    return check(connection,
                 SQLConnect(connection.get(), odbc_text(login.data_source), SQL_NTS,
                            odbc_text(login.user), SQL_NTS, odbc_text(login.password), SQL_NTS)) &&
           check(connection, SQLSetConnectAttr(connection.get(), SQL_ATTR_AUTOCOMMIT,
                                               odbc_number(SQL_AUTOCOMMIT_OFF), 0));
}

std::string dbms_name_of(const odbc_handle<SQL_HANDLE_DBC>& connection) {
    // Zeroed first, so that a failed call yields an empty name, with which statement_for changes
    // nothing.
    sql_varchar name{};
    SQLGetInfo(connection.get(), SQL_DBMS_NAME, name.data(), name.size(), nullptr);
    return name.data();
}

// The first step of every operation on a session.
bool logged_on() {
    sqlca.sqlcode = 0;
    if (!session) {
        fail(make_sql_error(-sql_not_logged_on, "not logged on"));
    }
    return session != nullptr;
}

bool execute(const odbc_handle<SQL_HANDLE_STMT>& handle, std::string_view statement) {
    std::string text = statement_for(session->dbms_name, statement);
    const SQLRETURN result = SQLExecDirect(handle.get(), odbc_text(text), SQL_NTS);

    // A statement that touches no row has not failed.
    return result == SQL_NO_DATA || check(handle, result);
}

bool commit() {
    return check(session->connection,
                 SQLEndTran(SQL_HANDLE_DBC, session->connection.get(), SQL_COMMIT));
}

bool close_cursor() {
    // SQL_CLOSE is no error when no cursor is open, so this can be called at any time in a
    // session.
    return check(session->cursor, SQLFreeStmt(session->cursor.get(), SQL_CLOSE));
}

bool set_cursor_attribute(SQLINTEGER attribute, SQLPOINTER value) {
    return check(session->cursor, SQLSetStmtAttr(session->cursor.get(), attribute, value, 0));
}

template <typename Element>
constexpr SQLSMALLINT odbc_type_of = SQL_C_CHAR;
template <>
constexpr SQLSMALLINT odbc_type_of<std::int32_t> = SQL_C_SLONG;
template <>
constexpr SQLSMALLINT odbc_type_of<double> = SQL_C_DOUBLE;

template <typename Element>
bool bind_column(SQLUSMALLINT number, std::span<Element> array) {
    // The element size is both the room for one value and the step from row to row, 66 bytes for
    // sql_varchar. With no indicator array, the driver has nowhere to report a null and must raise
    // an error.
    return check(session->cursor, SQLBindCol(session->cursor.get(), number, odbc_type_of<Element>,
                                             array.data(), sizeof(Element), nullptr));
}

bool bind_columns(std::span<const sql_array> columns) {
    SQLUSMALLINT number = 0;
    return std::ranges::all_of(columns, [&](const sql_array& column) {
        // ODBC numbers result columns from 1, hence the increment before use.
        return std::visit([&](auto array) { return bind_column(++number, array); }, column);
    });
}

std::size_t rows_held(const sql_array& column) {
    return std::visit([](auto array) { return array.size(); }, column);
}

}  // namespace

void sql_connect(std::string_view login) {
    session.reset();
    sqlca = {};
    login_fields fields = split_login(login);
    // Must be set before the first ODBC call, since a refused login can already produce a text to
    // be masked.
    session_password = fields.password;

    // Built aside and published only when complete. After a failed step it is freed on return,
    // session stays null and sqlcode tells which error occurred.
    auto fresh = std::make_unique<open_session>();
    if (ensure_environment() && allocate(fresh->connection, environment) &&
        log_on(fresh->connection, fields) && allocate(fresh->statement, fresh->connection) &&
        allocate(fresh->cursor, fresh->connection)) {
        fresh->dbms_name = dbms_name_of(fresh->connection);
        session = std::move(fresh);
    }
}

void sql_define(std::string_view statement) {
    if (!logged_on() || !commit()) {
        return;
    }
    if (execute(session->statement, statement)) {
        commit();
    } else {
        // Nothing was pending, and some servers take no further statement after a failed one.
        SQLEndTran(SQL_HANDLE_DBC, session->connection.get(), SQL_ROLLBACK);
    }
}

void sql_change(std::string_view statement) {
    if (logged_on()) {
        execute(session->statement, statement);
    }
}

void sql_commit() {
    if (logged_on()) {
        commit();
    }
}

void sql_commit_release() {
    sql_commit();
    // Does not touch sqlca, so the outcome of the commit can still be read.
    session.reset();
}

void sql_open_cursor(std::string_view query) {
    sqlca.sqlerrd[2] = 0;
    if (logged_on() && close_cursor()) {
        execute(session->cursor, query);
    }
}

void sql_fetch(std::span<const sql_array> columns) {
    if (!logged_on()) {
        return;
    }
    // The shortest array sets the limit: with arrays of 10 and 8, at most 8 rows are fetched.
    // There must be at least one column.
    const std::size_t room = rows_held(std::ranges::min(columns, {}, rows_held));
    // Rows the driver does not report on count as missing, also when the fetch finds nothing.
    std::vector<SQLUSMALLINT> row_status(room, SQL_ROW_NOROW);

    if (bind_columns(columns) && set_cursor_attribute(SQL_ATTR_ROW_ARRAY_SIZE, odbc_number(room)) &&
        set_cursor_attribute(SQL_ATTR_ROW_STATUS_PTR, row_status.data())) {
        SQLRETURN result = SQLFetch(session->cursor.get());

        // One bad row among good ones is a mere warning to ODBC.
        if (std::ranges::count(row_status, SQL_ROW_ERROR) > 0) {
            result = SQL_ERROR;
        }
        if (result == SQL_NO_DATA || check(session->cursor, result)) {
            const auto missing = std::ranges::count(row_status, SQL_ROW_NOROW);
            // With room for 10 and 7 rows left, 3 are missing: the count grows by 7 and sqlcode is
            // 1403. If exactly 10 are left, sqlcode is 0 and only the next fetch gives 1403.
            sqlca.sqlerrd[2] += static_cast<int>(std::ssize(row_status) - missing);
            sqlca.sqlcode = missing > 0 ? sql_no_more_rows : 0;
        }
    }

    // The driver must not keep the addresses of arrays that are about to go.
    SQLSetStmtAttr(session->cursor.get(), SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    // Drops the column addresses but leaves the cursor open, so the next fetch goes on from here.
    SQLFreeStmt(session->cursor.get(), SQL_UNBIND);
}

void sql_close_cursor() {
    if (logged_on()) {
        close_cursor();
    }
}

// A later success does not clear the text, so it describes the latest operation only if sqlcode is
// negative.
std::string sqlglm() {
    return last_error_text;
}
