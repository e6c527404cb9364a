// The second half of an on-line probe: an instance that looks idle must prove that it can write.

#include <string>

#include "fault_progs/common/dbms_interface.h"
#include "fault_progs/common/globals.h"
#include "fault_progs/common/ha_log.h"
#include "fault_progs/oracle/oracle8/connect.h"
#include "platform/sql_client.h"

namespace {

void trace(const char* id, const char* text) {
    if (debug_mode) {
        hasyslog(LOG_DEBUG, id, "%s", text);
    }
}

bool define(const std::string& statement, const char* step, int& dbms_error) {
    sql_define(statement);
    return !step_failed(step, dbms_error);
}

bool change(const std::string& statement, const char* step, int& dbms_error) {
    sql_change(statement);
    return !step_failed(step, dbms_error);
}

bool commit(const char* step, int& dbms_error) {
    sql_commit();
    return !step_failed(step, dbms_error);
}

}  // namespace

// Nothing is cleaned up after a failure. The next run's first drop does that.
bool dbms_test_transaction(const std::optional<std::string>& host, int& /*internal_error*/,
                           int& dbms_error) {
    // Each mode has its own table, so that the local and a remote monitor do not meet.
    const std::string table = host ? "QUELM_REM" : "QUELM_LOC";
    const std::string drop = "drop TABLE " + table;
    const std::string create = "create TABLE " + table + " ( CHECK_VALUE NUMBER )";
    const std::string insert = "insert into " + table + "(CHECK_VALUE) values (1)";
    const std::string update = "update " + table + "  set CHECK_VALUE=2";

    trace("0550", "dbms_test_transaction: Starting test transaction...");
    trace("0560", "dbms_test_transaction: Dropping test table...");
    sql_define(drop);
    if (sqlca.sqlcode != sql_no_such_table && step_failed("dropping test table", dbms_error)) {
        return false;
    }
    trace("0570", "dbms_test_transaction: Creating test table...");
    if (!define(create, "creating test table", dbms_error)) {
        return false;
    }
    trace("0580", "dbms_test_transaction: Inserting into test table...");
    if (!change(insert, "test table insert", dbms_error) || !commit("insert commit", dbms_error)) {
        return false;
    }
    trace("0590", "dbms_test_transaction: Updating test table...");
    if (!change(update, "update test table", dbms_error) || !commit("update commit", dbms_error)) {
        return false;
    }
    trace("0600", "dbms_test_transaction: Dropping test table...");
    return define(drop, "drop test table", dbms_error);
}
