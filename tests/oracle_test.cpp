// The real monitor, with the example policy, against the real server.

#include <filesystem>

#include "tests/support/instance.h"

namespace {

const std::string on_line = "UPDATE_DBMS_STATUS ORA1 ONLINE 0";
const lines recovery = {"2060", "2070", "2080", "2090", "UPDATE_DBMS_STATUS ORA1 FAULTED"};

class Oracle : public Instance, public testing::WithParamInterface<std::string> {
protected:
    static bool is_local() { return GetParam() == "-m"; }
    static std::string restart() { return is_local() ? "instrevive [" : "2070"; }
};

INSTANTIATE_TEST_SUITE_P(, Oracle, testing::Values("-m", "-r"),
                         [](const auto& mode) { return mode.param == "-m" ? "Local" : "Remote"; });

TEST_P(Oracle, AnIdleInstanceGetsTheTestTransactionAcrossConnectCycles) {
    sql("insert into orders values ('before the start')");
    const pid_t monitor = start_monitor(GetParam(), "QUELM_DEBUG=1 QUELM_VERBOSE=1");
    ASSERT_TRUE(await({"#1", on_line, "check - 1", "0600", "0530", "#2", on_line}));

    // Neither the monitor's own work nor its new session is activity.
    ASSERT_TRUE(await({"check - 0", "0600", "check - 0", "0600", on_line}));
    EXPECT_TRUE(eventually(
        [] { return sql("select count(*) from pg_tables where schemaname = 'monitor'") == "0"; }));
    EXPECT_THAT(read_text("oracle/alert.log"), HasSubstr(is_local() ? "QUELM_LOC" : "QUELM_REM"));
    EXPECT_EQ(story({"0510"}).empty(), is_local());
    EXPECT_THAT(story({"0510"}), Each("0510 connect string is monitor@ORA1_NET"));
    EXPECT_TRUE(eventually([] {
        return sql("select application_name from pg_stat_activity where usename = 'monitor'") ==
               (is_local() ? "ORA1" : "ORA1_NET");
    })) << "the data source in use";
    stop(monitor);
    EXPECT_THAT(story(recovery), IsEmpty());
    EXPECT_THAT(story({"2520"}), IsEmpty());
}

TEST_P(Oracle, ABusyInstanceIsNotWrittenTo) {
    // Work between any two probes, and counted before the next, however slow the machine is.
    const std::string work =
        "instance sql 'insert into orders values (1); select pg_stat_force_next_flush()'";
    sh(work);
    command_does(is_local() ? "instcheck" : "linkprobe", work + " >/dev/null");
    start_monitor(GetParam(), "QUELM_DEBUG=1 QUELM_VERBOSE=1");
    ASSERT_TRUE(await({"#2", "1530", on_line}));
    EXPECT_THAT(story({"1530"}), Each(HasSubstr("check - 1")));
    EXPECT_THAT(story({"0550"}), IsEmpty());
    EXPECT_THAT(story(recovery), IsEmpty());
}

TEST_P(Oracle, ACrashIsFaultedUntilTheInstanceIsBack) {
    start_monitor(GetParam());
    ASSERT_TRUE(await({"appears to be ok"}));
    sh("instance kill");
    ASSERT_TRUE(await({restart(), "FAULTED"}));
    clear_story();
    ASSERT_TRUE(await({"connecting to database: ORA-01034", restart(), "FAULTED 1034"}));
    EXPECT_THAT(story({on_line}), IsEmpty());
    sh("instance start");
    EXPECT_TRUE(await({"Connected to database", "appears to be ok"}));
}

TEST_P(Oracle, AHangIsFaultedAndTheStuckChildReplaced) {
    numbers = "1 3 2 0";
    const pid_t monitor = start_monitor(GetParam());
    ASSERT_TRUE(await({"appears to be ok"}));
    const pid_t child = probe_child_of(monitor);
    sh("kill -STOP $(instance pids) || true");
    ASSERT_TRUE(await({"did not answer in time", restart(), "FAULTED 0"}));
    clear_story();
    ASSERT_TRUE(await({"stuck and is replaced", "did not answer in time"}));
    EXPECT_TRUE(has_ended(child));
    EXPECT_THAT(story({on_line}), IsEmpty());
    sh("kill -CONT $(instance pids) || true");
    EXPECT_TRUE(await({"Connected to database", "appears to be ok"}));
}

TEST_P(Oracle, WhatNoRestartCanMendIsLoggedAndNotOnLine) {
    const auto expect_only = [&](const std::string& environment, const std::string& error) {
        const pid_t monitor = start_monitor(GetParam(), environment);
        ASSERT_TRUE(await({error, "2050", error, "2050"}));
        stop(monitor);
        EXPECT_THAT(story({on_line}), IsEmpty()) << error;
        EXPECT_THAT(story(recovery), IsEmpty()) << error;
    };
    expect_only("DB_LOGIN=monitor/wrong", "ORA-01017");
    expect_only("ODBCSYSINI=/run ODBCINI=/dev/null", "ORA-12154");
    sql("alter role monitor connection limit 0");
    expect_only("", "ORA-20000");
    sql("alter role monitor connection limit -1; revoke connect on database postgres from public");
    expect_only("", "ORA-01031");
}

TEST_F(Instance, AProbeThatLacksARightIsNotOnLineThoughItsLoginIs) {
    sql("revoke select on v$sysstat from monitor");
    start_monitor("-m");
    ASSERT_TRUE(await({"ORA-01031", "ORA-01031", "2050"}));
    lines told = story({"UPDATE", "2050"});
    told.resize(6);
    const auto lacks = HasSubstr("lacks a right");
    const auto connected = HasSubstr("Connected to database");
    EXPECT_THAT(told, ElementsAre(on_line, connected, lacks, on_line, connected, lacks));
    EXPECT_THAT(story(recovery), IsEmpty());
}

TEST_F(Instance, AMonitorThatMayNotBecomeTheOwnerReportsNoChange) {
    start_monitor("-m", "setpriv --bounding-set=-setgid");
    ASSERT_TRUE(await({"4560 Cannot setgid(", "NO_CHANGE 0", "NO_CHANGE 0"}));
    EXPECT_THAT(story({"UPDATE"}), Each(HasSubstr("NO_CHANGE")));
}

TEST_P(Oracle, OnlyALocalChildBecomesTheOwnerAndNobodySeesThePassword) {
    command_does(is_local() ? "instcheck" : "linkprobe", "env >>$SANDBOX/environment");
    const pid_t monitor = start_monitor(GetParam(), "QUELM_DEBUG=1 setpriv --groups=4");
    ASSERT_TRUE(await({"appears to be ok"}));

    const std::string parent = std::to_string(monitor);
    const std::string child = std::to_string(probe_child_of(monitor));
    const auto identity = [](const std::string& pid) {
        return sh("echo $(ps -o uid=,gid= " + pid + ") $(ps -o supgid= " + pid +
                  " | tr , '\\n' | sort) $(readlink /proc/" + pid + "/cwd)");
    };
    const std::string owner = sh("echo $(id -u postgres) $(id -g postgres) "
                                 "$(id -G postgres | tr ' ' '\\n' | sort) /var/opt/oracle");
    EXPECT_EQ(identity(parent), "0 0 4 /var/opt/QVTRkdor");
    EXPECT_EQ(identity(child), is_local() ? owner : identity(parent));

    EXPECT_THAT(read_text("environment"),
                AllOf(HasSubstr("DB_LOGIN=xxx\n"), HasSubstr("ORACLE_SID=ORA1\n")));
    for (const std::string& path :
         lines{"/proc/" + parent + "/environ", "/proc/" + child + "/environ", "environment",
               "journal", "syslog"}) {
        EXPECT_THAT(read_text(path),
                    AllOf(Not(IsEmpty()), Not(HasSubstr(login.substr(login.find('/') + 1)))))
            << path;
    }
}

TEST_F(Node, TheOracleModuleRefusesArgumentsAndNeedsItsDirectory) {
    const std::string command = "tessik_fmon -m lh ORA1 1 0 1 0 /dev/null db.log";
    EXPECT_EQ(exit_status(detach(command + " surplus")), 1);
    EXPECT_TRUE(await({"4180 tessik_fmon: too many parameters", "4190"}));

    std::filesystem::remove_all("/var/opt/QVTRkdor");
    EXPECT_EQ(exit_status(detach(command)), 2);
    EXPECT_THAT(
        syslog_messages().back(),
        HasSubstr(".4540]: lh:ORA1: Cannot change directory to /var/opt/QVTRkdor: No such"));
}

}  // namespace
