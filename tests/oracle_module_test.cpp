// The Oracle module and the SQL client over a scripted ODBC library.

#include <grp.h>
#include <unistd.h>

#include <filesystem>

#include "fault_progs/common/dbms_interface.h"
#include "fault_progs/common/globals.h"
#include "fault_progs/common/ha_log.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_odbc.h"

namespace {

const std::string query = "select statistic# ,name ,value  from V$SYSSTAT s            ";
const std::optional<std::string> local;
const std::optional<std::string> remote = "dbhost";

class OracleModule : public Node {
protected:
    void SetUp() override {
        Node::SetUp();
        debug_mode = verbose_mode = true;
        log_startup("fmon", "ORA1", "lh1", true, true, LOG_NOTICE, "2000", dbms_service);
    }

    // Starts the module as a monitor's main would, and forgets what has happened so far.
    void start_module(const char* login = "monitor/secret") {
        login != nullptr ? setenv("DB_LOGIN", login, 1) : unsetenv("DB_LOGIN");
        ASSERT_TRUE(db_main("fmon", "ORA1", {}));
        forget();
    }

    void start_session() {
        start_module();
        ASSERT_TRUE(dbms_connect(local, internal_error, dbms_error));
        forget();
    }

    void forget() {
        clear_story();
        database.calls.clear();
        database.failures.clear();
        internal_error = dbms_error = 0;
    }

    bool active(const std::vector<statistic_row>& view) {
        database.view = view;
        return dbms_statistics(internal_error, dbms_error);
    }

    int internal_error = 0;
    int dbms_error = 0;
};

TEST_F(OracleModule, TheLoginGetsAnAliasWhereItNeedsOneAndIsShownWithoutItsPassword) {
    write_text("/var/opt/oracle/tnsnames.ora", "FAR = (D = (HOST = dbhost)(SID = ORA1))\n"
                                               "NEAR = (D = (HOST = logical)(SID = ORA1))\n");
    setenv("HA_LOGICALHOST", "logical", 1);
    const std::string shown = "0510 connect string is ";
    const struct {
        const char* login;
        std::optional<std::string> host;
        std::string connect;
        lines messages;
    } cases[] = {
        {"scott/ti/ger;DSN=x", local, "ORA1|scott|ti/ger;DSN=x", {}},
        {"scott/tiger@OWN", local, "OWN|scott|tiger", {}},
        {"", local, "ORA1||", {}},
        {nullptr, local, "NEAR|/|", {shown + "/@NEAR"}},
        {"scott/tiger", remote, "FAR|scott|tiger", {shown + "scott@FAR"}},
        {"scott", remote, "FAR|scott|", {shown + "scott@FAR"}},
        {"scott/tiger",
         "unknown",
         "ORA1|scott|tiger",
         {"4520 cannot find the SQL*Net service for ORA1", shown + "scott"}},
    };
    for (const auto& [login, host, connect, messages] : cases) {
        start_module(login);
        EXPECT_TRUE(dbms_connect(host, internal_error, dbms_error));
        EXPECT_EQ(database.calls.back(), "CONNECT " + connect);
        EXPECT_EQ(story({"0510", "45"}), messages) << connect;
    }

    std::filesystem::remove("/var/opt/oracle/tnsnames.ora");
    forget();
    EXPECT_TRUE(dbms_connect(remote, internal_error, dbms_error));
    EXPECT_THAT(story(), ElementsAre("4510 cannot open tnsnames.ora file", shown + "scott",
                                     "0520 connecting to database... 'ORA1' #8"));
    EXPECT_THAT(database.calls, ElementsAre("DISCONNECT", "CONNECT ORA1|scott|tiger"));
}

TEST_F(OracleModule, AFailedConnectKeepsOraclesNumberAndTextButNotThePassword) {
    const struct {
        std::string diagnostic;
        int number;
        std::string text;
    } cases[] = {
        {"ORA-12541: TNS:no listener", 12541, "ORA-12541: TNS:no listener"},
        {"ORA-01017: not secret", 1017, "ORA-01017: not ***"},
        {"ORA-00000: fine", 20000, "ORA-20000: [Oracle][ODBC][Ora]ORA-00000: fine"},
        {"two\n\tlines", 20000, "ORA-20000: [Oracle][ODBC][Ora]two lines"},
        {"ORA-00600: " + std::string(2000, 'x'), 600, "ORA-00600: " + std::string(1012, 'x')},
    };
    for (const auto& [diagnostic, number, text] : cases) {
        start_module();
        database.failures[0] = diagnostic;
        EXPECT_FALSE(dbms_connect(local, internal_error, dbms_error));
        EXPECT_EQ(dbms_error, number);
        EXPECT_THAT(story({"2520"}),
                    ElementsAre("2520 DBMS Error: connecting to database: " + text));
    }
}

TEST_F(OracleModule, DisconnectCommitsAndLetsGoEvenIfThatFails) {
    start_session();
    database.failures = {{1, "ORA-01555"}, {2, "ORA-03113: gone"}};
    EXPECT_FALSE(active({}));
    EXPECT_FALSE(dbms_disconnect(internal_error, dbms_error));
    EXPECT_EQ(dbms_error, 3113);
    EXPECT_THAT(database.calls, ElementsAre(query, "FETCH", "COMMIT", "DISCONNECT"));
    EXPECT_EQ(story().back(), "2520 DBMS Error: disconnecting from database: ORA-03113: gone");

    forget();
    EXPECT_TRUE(dbms_disconnect(internal_error, dbms_error));
    EXPECT_EQ(dbms_error, 0);
    EXPECT_THAT(story(), ElementsAre("0530 disconnecting from database"));
    EXPECT_FALSE(active({}));
    EXPECT_EQ(dbms_error, 1012);
}

TEST_F(OracleModule, OnlyAWatchedStatisticThatGrowsIsActivity) {
    start_session();
    const struct {
        std::vector<statistic_row> view;
        bool active;
    } probes[] = {
        {{}, false},
        {{{"user commits", 0}, {"user commit", 1}, {"User commits", 1}, {"logons", 1}}, false},
        {{{"user commits", 10}}, true},
        {{{"user commits", 10}}, false},
        {{{"user commits", 4}}, false},
        {{{"user commits", 4.25}}, true},
        {{{"physical reads", 100}, {"physical reads direct", 7}}, true},
        {{{"physical reads", 100}, {"physical reads direct", 7}, {"user commits", 4.25}}, false},
        {{{"physical reads", 100}, {"physical reads direct", 8}}, true},
    };
    for (const auto& probe : probes) {
        EXPECT_EQ(active(probe.view), probe.active) << "probe " << &probe - probes;
        EXPECT_TRUE(dbms_connect(local, internal_error, dbms_error));
    }
    EXPECT_EQ(dbms_error, 0);
}

TEST_F(OracleModule, TheWholeViewIsReadInBatches) {
    start_session();
    std::vector<statistic_row> view(300, {"unwatched", 1});
    view.back() = {"sorts (disk)", 5000000000.75};
    EXPECT_TRUE(active(view));
    EXPECT_THAT(database.calls, ElementsAre(query, "FETCH", "FETCH", "CLOSE", "COMMIT"));
    EXPECT_THAT(story(), ElementsAre("1520 dbms_statistics: Starting statistics lookup...",
                                     "0540 dbms_statistics: Data: 299 sorts (disk)" +
                                         std::string(29, ' ') + "5000000000 (Diff: 5000000000)",
                                     "1530 dbms_statistics: Done with statistics check - 1"));
}

TEST_F(OracleModule, TheTestTransactionRunsOnTheTableOfItsMode) {
    for (const auto& [host, table] : {std::pair(local, std::string("QUELM_LOC")),
                                      std::pair(remote, std::string("QUELM_REM"))}) {
        start_session();
        database.failures[0] = "ORA-00942: table or view does not exist";
        EXPECT_TRUE(dbms_test_transaction(host, internal_error, dbms_error));
        EXPECT_EQ(dbms_error, 0);
        EXPECT_THAT(database.calls,
                    ElementsAre("drop TABLE " + table,
                                "create TABLE " + table + " ( CHECK_VALUE NUMBER )", "COMMIT",
                                "insert into " + table + "(CHECK_VALUE) values (1)", "COMMIT",
                                "update " + table + "  set CHECK_VALUE=2", "COMMIT",
                                "drop TABLE " + table, "COMMIT"));
        EXPECT_THAT(story(),
                    ElementsAre(StartsWith("0550"), StartsWith("0560"), StartsWith("0570"),
                                StartsWith("0580"), StartsWith("0590"), StartsWith("0600")));
    }
}

TEST_F(OracleModule, AFailureAtAnyStatementEndsTheCheckWithItsStepAndNumber) {
    const auto statistics = [&] {
        return active({{"user commits", 1e6 + database.view[0].value}});
    };
    const auto transaction = [&] {
        return dbms_test_transaction(local, internal_error, dbms_error);
    };
    const struct {
        std::function<bool()> check;
        lines steps;  // one for each call to the library
    } checks[] = {
        {statistics, {"opening cursor", "fetching data", "closing cursor", "closing cursor"}},
        {transaction,
         {"dropping test table", "dropping test table", "creating test table",
          "creating test table", "test table insert", "insert commit", "update test table",
          "update commit", "drop test table", "drop test table"}},
    };
    database.view.resize(1);
    for (const auto& [check, steps] : checks) {
        for (std::size_t call = 0; call < steps.size(); ++call) {
            SCOPED_TRACE(steps[call]);
            const bool is_first_drop = steps[call] == "dropping test table";
            const std::string text = is_first_drop ? "ORA-01031: no" : "ORA-00942: no";
            start_session();
            database.failures[call] = text;
            EXPECT_FALSE(check());
            EXPECT_EQ(dbms_error, is_first_drop ? 1031 : 942);
            EXPECT_EQ(internal_error, 0);
            EXPECT_EQ(database.calls.size(), call + 1);
            EXPECT_EQ(story().back(), "2520 DBMS Error: " + steps[call] + ": " + text);
        }
    }
}

TEST_F(OracleModule, AFailedOwnerSwitchIsAnInternalError) {
    sh("mkdir -p home/bin && install -o 54321 -g 54322 /dev/null home/bin/oracle");
    setenv("ORACLE_HOME", "/run/sandbox/home", 1);
    start_module();
    const auto connect_fails_with = [&](const std::string& message) {
        forget();
        EXPECT_FALSE(dbms_connect(local, internal_error, dbms_error));
        EXPECT_EQ(internal_error, 1);
        EXPECT_THAT(database.calls, IsEmpty());
        EXPECT_EQ(story().back(), message);
    };

    // The steps need a process that has given up root, which this one cannot afford.
    const pid_t child = fork();
    if (child == 0) {
        EXPECT_EQ(seteuid(1), 0);
        connect_fails_with("4560 Cannot setgid(54322): Operation not permitted");
        EXPECT_TRUE(seteuid(0) == 0 && setgid(54322) == 0 && seteuid(1) == 0);
        connect_fails_with("4580 Cannot setuid(54321): Operation not permitted");

        const gid_t roots_group = 4;
        EXPECT_TRUE(seteuid(0) == 0 && setgroups(1, &roots_group) == 0);
        std::filesystem::remove("/var/opt/oracle");
        connect_fails_with(
            "4600 Cannot change directory to /var/opt/oracle: No such file or directory");
        EXPECT_THAT(read_text("/proc/self/status"), HasSubstr("Groups:\t54322 \n"));
        EXPECT_TRUE(dbms_connect(local, internal_error, dbms_error));
        EXPECT_EQ(story().back(), "0520 connecting to database... 'ORA1' #1");
        std::fflush(stdout);
        _exit(HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
    }
    EXPECT_EQ(exit_status(child), 0);
}

TEST_F(OracleModule, RestartRunsInstreviveAndLogsItsFailure) {
    the_pid = 77;
    ASSERT_TRUE(db_main("fmon", "a b;c", {}));
    EXPECT_THAT(story(),
                Contains("2510 Environment variable DB_LOGIN not set, using default value /"));
    EXPECT_EQ(std::getenv("DB_LOGIN"), nullptr);

    const std::string call = "instrevive [77] [a b;c]";
    const std::string failed = "4530 instrevive 77 a b;c failed";
    clear_story();
    for (const char* script : {"exit 0", "exit 3", "kill -KILL $$"}) {
        command_does("instrevive", script);
        ha_db_restart(local);
    }
    ha_db_restart(remote);
    EXPECT_THAT(story(), ElementsAre(call, call, failed, call, failed,
                                     "1510 ha_db_restart ignored - monitor is remote"));
}

}  // namespace
