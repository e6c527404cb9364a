// The SQL client against the real server and its driver.

#include "platform/sql_client.h"

#include "platform/sql_errors.h"
#include "tests/support/instance.h"

namespace {

// Holds one open session for the test. The calls take no handle: they work on the current
// connection and leave their result in `sqlca`.
class SqlClient : public Instance {
protected:
    void SetUp() override {
        Instance::SetUp();
        // Names the database for a login without an @ part.
        setenv("ORACLE_SID", "ORA1", 1);
        sql_connect(login);
        ASSERT_EQ(sqlca.sqlcode, 0) << sqlglm();
    }

    void TearDown() override {
        // The session is released while the instance still runs, before the base class takes its
        // turn.
        sql_commit_release();
        Instance::TearDown();
    }

    // Errors are negative in `sqlcode`: for 942 it must be -942. The text must be a single line,
    // whose number may have leading zeros, as in ORA-00942.
    static void expect_error(int number) {
        EXPECT_EQ(sqlca.sqlcode, -number) << sqlglm();
        EXPECT_THAT(sqlglm(),
                    testing::MatchesRegex("ORA-0*" + std::to_string(number) + ": [^\n]+"));
    }
};

TEST_F(SqlClient, OnlyACommitADefinitionOrAReleaseMakesWorkLast) {
    const auto rows = [] { return sql("select count(*) from monitor.t"); };
    // The count is taken by another session, so it shows only committed work. The definition
    // commits itself, or the table would not be visible there.
    sql_define("create table t (n number)");
    // A change that finds no row counts as success, not as "no data".
    sql_change("update t set n = 0");
    EXPECT_EQ(sqlca.sqlcode, 0);
    sql_change("insert into t values (1)");
    EXPECT_EQ(rows(), "0");
    sql_commit();
    EXPECT_EQ(rows(), "1");

    sql_change("insert into t values (2)");
    // The definition fails, but the insert before it has been committed all the same, so the count
    // rises to 2.
    sql_define("drop table absent");
    expect_error(942);
    EXPECT_EQ(rows(), "2");

    sql_change("insert into t values (3)");
    // Connecting anew drops the open work of the old session. Row 3 is lost and row 4 is kept by
    // the release, which makes three rows and not four.
    sql_connect(login + "@ORA1_NET");
    sql_change("insert into t values (4)");
    sql_commit_release();
    EXPECT_EQ(rows(), "3");
    EXPECT_TRUE(eventually([] { return sessions() == 0; }));
    sql_commit();
    expect_error(1012);
}

TEST_F(SqlClient, FetchFillsArraysAndCountsFromEachOpen) {
    std::array<std::int32_t, 2> ids{};
    std::array<sql_varchar, 2> names{};
    std::array<double, 2> values{};
    // These refer to the arrays above, so a fetch writes straight into them and their common
    // length of 2 is the batch size.
    const sql_array columns[] = {ids, names, values};
    const auto fetch = [&] {
        sql_fetch(columns);
        return std::pair(sqlca.sqlcode, sqlca.sqlerrd[2]);
    };

    sql_open_cursor("select n, 'row ' || n, n / 4.0 from generate_series(1, 2) n");
    EXPECT_EQ(fetch(), std::pair(0, 2));
    // The two rows filled the first batch exactly, so only the next fetch finds the end. The count
    // is the total since the open and therefore stays at 2.
    EXPECT_EQ(fetch(), std::pair(1403, 2));

    sql_open_cursor("select n, 'row ' || n, n / 4.0 from generate_series(1, 3) n");
    EXPECT_EQ(fetch(), std::pair(0, 2));
    // The end is reported together with the last row. A caller must not drop the batch on 1403 but
    // work out its size from the totals: 3 - 2 = 1 row, in element 0.
    EXPECT_EQ(fetch(), std::pair(1403, 3));
    EXPECT_EQ(ids[0], 3);
    EXPECT_STREQ(names[0].data(), "row 3");
    EXPECT_EQ(values[0], 0.75);

    // The second value is null, for which the array has no place, so the fetch fails.
    sql_open_cursor("select n, 'row', nullif(n, 2) from generate_series(1, 2) n");
    fetch();
    expect_error(20000);
    sql_close_cursor();
    EXPECT_EQ(sqlca.sqlcode, 0);
}

TEST_F(SqlClient, EachKindOfFailureGetsOraclesNumber) {
    for (const auto& [statement, number] : {std::pair("select * from absent", 942),
                                            {"select * from orders", 1031},
                                            {"nonsense", 20000}}) {
        sql_open_cursor(statement);
        expect_error(number);
        // Ends the failed transaction, so that the next statement is judged by itself.
        sql_commit();
    }
    end_sessions();
    // A lost session must keep giving 3113, not turn into another error at the second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sql_open_cursor("select 1");
        expect_error(3113);
    }

    // One entry names a driver that has no section of its own, the other a driver whose library
    // does not exist.
    append_text("odbc.ini", "[NO_SECTION]\nDriver=absent\n[NO_LIBRARY]\nDriver=broken\n");
    append_text("odbcinst.ini", "[broken]\nDriver=absent.so\n");
    const std::pair<std::string, int> logins[] = {
        {"monitor/wrong", 1017},
        {"monitor/x' host='nowhere", 1017},
        {"monitor", 1017},
        {"/", 1017},
        {login + "@ABSENT", 12154},
        {login + "@NO_SECTION", 12154},
        {login + "@NO_LIBRARY", 12154},
    };
    for (const auto& [text, number] : logins) {
        SCOPED_TRACE(text);
        sql_connect(text);
        expect_error(number);
    }

    // The login is correct here, but the server refuses it for a reason without a number of its
    // own.
    sql("alter role monitor connection limit 0");
    sql_connect(login);
    expect_error(20000);
    // Has to come last, since no login can succeed after it.
    sh("instance kill");
    sql_connect(login);
    expect_error(1034);
}

TEST(SqlErrors, WhatTheServerSaysCountsBeforeARefusalOnItsOtherAddress) {
    // A host name can stand for several addresses, and the text then holds one message for each.
    // The cases share one state, so only the text can tell them apart.
    const std::string refused = "connection to server at ::1 failed: Connection refused\n";
    const std::pair<std::string, int> cases[] = {
        {refused + "FATAL:  password authentication failed for user \"monitor\"", 1017},
        {refused + "FATAL:  sorry, too many clients already", 20000},
        {refused + "FATAL:  the database system is starting up", 1034},
        {"could not translate host name \"orahost\" to address", 20000},
    };
    for (const auto& [text, number] : cases) {
        const sql_diagnostic diagnostic = {"08001", text};
        EXPECT_EQ(translate_diagnostics({&diagnostic, 1}).number, number) << text;
    }
    // Without any diagnostic the result is still an error, not success.
    EXPECT_EQ(translate_diagnostics({}).number, 20000);
}

TEST(SqlErrors, ADeadNodeIsNoUnknownError) {
    // A connection lost in use gives 3113, while a node that cannot be reached at connect gives
    // 1034, like a database that is down.
    const std::pair<sql_diagnostic, int> cases[] = {
        {{"08007", "The connection has been lost"}, 3113},
        {{"08001", "connection to server at 192.0.2.10 failed: Connection timed out"}, 1034},
        {{"08001", "connection to server at 192.0.2.10 failed: No route to host"}, 1034},
    };
    for (const auto& [diagnostic, number] : cases) {
        EXPECT_EQ(translate_diagnostics({&diagnostic, 1}).number, number) << diagnostic.text;
    }
}

}  // namespace
