/*
 * A whole monitor is run on scripted probe results, and its decisions are read back from the
 * journal. A plain number in a script is the error that a probe returns, the fixture's policy
 * turns it into an action, and deeds() keeps the lines that tell what was decided, run and
 * reported, in order. What the called commands print or how they fail is set with command_does,
 * before the monitor starts. Many expectations rest on the script's clock, which counts seconds
 * from 0.
 */
#include "tests/support/sandbox.h"

namespace {

// Its policy picks the action by the error's number.
class Action : public Node {
protected:
    // The last two rules take what has no error number to go by: an internal error, and a probe
    // without an error while the state is on.
    void SetUp() override {
        Node::SetUp();
        write_actions({
            "*|1|*|*|*|*|co|restart",
            "*|2|*|*|*|*|on|takeover|100%s gone",
            "*|3|*|*|*|*|*|stop",
            "*|4|*|*|*|*|*|config",
            "*|5|*|*|*|*|*|fmstart",
            "*|6|*|*|*|*|on|none|all well",
            "*|8|*|*|*|*|on|fmstart",
            "*|*|*|*|*|1|*|none",
            "on|0|*|*|*|0|co|none",
        });
    }

    // What was decided and done, up to the test's own SIGTERM.
    static lines deeds() {
        return story({"203", "205", "206", "207", "208", "209", "210", "211", "212", "213", "411",
                      "417", "001", "UPDATE", "SHUTDOWN", "restart", "clxadm", "quelm_call",
                      "oracle_"});
    }
};

const std::string restarting = "2080 db_evaluate: restarting DBMS service";
// An escalated takeover is told from one that the policy asks for by its number: 2060 here, 2090
// there.
const std::string escalating =
    "2060 db_evaluate: initiating DBMS service takeover (escalated repeated restart)";
const std::string holding_back = "2130 db_evaluate: fault monitor died, but not restarting";

std::string reported(const std::string& status) {
    return "UPDATE_DBMS_STATUS ORA1 " + status;
}

// The priority is the syslog facility times 8 plus the severity: local0 is 16, so an error gives
// 128 + 3 = 131. A notice gives 133.
auto error_message(const std::string& text) {
    return AllOf(StartsWith("<131>"), HasSubstr(text));
}

TEST_F(Action, NoneReportsTheStateAndAnInternalError) {
    // No rule fits error 7, so it leaves no report: five steps give four.
    play({.script = {"internal", "6", "7", "idle", "internal"}});
    EXPECT_THAT(deeds(), ElementsAre(reported("NO_CHANGE 0"), reported("ONLINE 6"), "2050 all well",
                                     reported("ONLINE 0"), reported("NO_CHANGE 0")));
    EXPECT_THAT(syslog_messages(), Contains("<133>ID[QVTRcluster.ha.scripted_fmon.2050]: "
                                            "localhost:ORA1: db_evaluate: --- all well ---"));
}

TEST_F(Action, SecondRestartWithinTheDelayBecomesATakeover) {
    const std::string faulted = reported("FAULTED 1");
    // Probes are ten seconds apart. The restart at 0 makes the one due at 10 a takeover, and that
    // takeover clears the memory of the restart, so the third error restarts the service again at
    // 20.
    play({.script = {"1", "1", "1"}});
    EXPECT_THAT(deeds(), ElementsAre(restarting, "restart at 0", faulted,  //
                                     escalating, "oracle_whichhost [ORA1]",
                                     "clxadm [-g] [-s] [oracle] [-l] [orahost]", faulted,  //
                                     restarting, "restart at 20", faulted));

    // On the remote side the first restart is refused but still remembered, so the second one
    // escalates. The takeover then uses -t where the local monitor uses -g.
    play({.script = {"1", "1"}, .mode = "-r"});
    EXPECT_THAT(deeds(), ElementsAre("2070 db_evaluate: restart requested, but database is remote",
                                     faulted, escalating, "oracle_whichhost [ORA1]",
                                     "clxadm [-t] [-s] [oracle] [-l] [orahost]", faulted));
    EXPECT_THAT(syslog_messages(), Contains(error_message(".2060]")));
}

TEST_F(Action, ARestartEscalatesOnlyStrictlyWithinTheDelayOfARealOne) {
    // The first number is the time between probes and the last is the delay. A restart 59 seconds
    // after another is within a delay of 60, one after 60 seconds is not. In the third case the
    // takeover is no restart, so the next error does not escalate however long the delay. In the
    // fourth the clock is set back by 100 seconds, and the negative distance must not count as
    // within the delay.
    const struct {
        const char* numbers;
        lines script, decisions;
    } cases[] = {
        {"59 0 60 60", {"1", "1"}, {restarting, escalating}},
        {"60 0 60 60", {"1", "1"}, {restarting, restarting}},
        {"10 0 60 99999999999", {"1", "1", "1"}, {restarting, escalating, restarting}},
        {"10 0 60 0", {"1", "6", "+-100", "1"}, {restarting, restarting}},
    };
    for (const auto& [numbers, script, decisions] : cases) {
        play({.script = script, .numbers = numbers});
        EXPECT_EQ(story({"2060", "2080"}), decisions) << numbers;
    }
}

TEST_F(Action, TakeoverPassesTheHostAsOneWordAndDelaysTheNextProbe) {
    // The star and the variable would change if a shell expanded the host's name on its way to
    // clxadm. The name must arrive as one unaltered argument.
    command_does("oracle_whichhost", "echo '* $HOME'");
    // A clxadm that dies from a signal counts as a failed takeover, but FAULTED is still reported.
    command_does("clxadm", "kill -KILL $$");
    play({.script = {"2"}, .instance = R"(`a\` "b')"});
    const std::string status = R"(UPDATE_DBMS_STATUS `a\` "b' )";
    EXPECT_THAT(deeds(), ElementsAre(status + "ONLINE 2", "2050 100%s gone",
                                     "2090 db_evaluate: initiating DBMS service takeover",
                                     R"(oracle_whichhost [`a\` "b'])",
                                     "clxadm [-g] [-s] [oracle] [-l] [* $HOME]",
                                     "4170 takeover request failed!", status + "FAULTED 2"));
    EXPECT_THAT(story({"end"}), ElementsAre("end of script at 10"));
    EXPECT_THAT(syslog_messages(),
                AllOf(Contains(error_message("100%s gone")), Contains(error_message(".4170]"))));
}

TEST_F(Action, ARestartOrAStartedMonitorDelaysTheNextProbeThoughTheStateHasChanged) {
    // A change of state brings the next probe at once, so error 1 comes while the clock is still
    // at 0. The restart changes the state too, yet the script ends at 10 and not at 0.
    play({.script = {"6", "1"}});
    EXPECT_THAT(story({"restart", "end"}), ElementsAre("restart at 0", "end of script at 10"));

    // The other monitor is never found, so the second fmstart is due.
    play({.script = {"8", "+200", "8"}, .mode = "-r", .host = "orahost"});
    // The first 8 at 0 calls nothing. The second comes at 200 and calls quelm_call, and the ten
    // seconds after it give 210.
    EXPECT_THAT(story({"quelm_call", "end"}),
                ElementsAre(StartsWith("quelm_call"), "end of script at 210"));
}

TEST_F(Action, StopEndsTheServiceAndTheMonitorWhateverFails) {
    const std::string switched = "oracle_cfgswitch [ORA1] [stop]";
    const std::string shutting = "2120 db_evaluate: shutdown database ORA1";
    const std::string stop_a = "quelm_call 'a' 'ORA1' stop 'oracle'";
    const std::string stop_b = "quelm_call '*\tb' 'ORA1' stop 'oracle'";
    // The order holds whatever fails: switch the service off, stop the remote monitors, shut the
    // database down, report, exit. A blank HA_REMOTEHOST means that there is no remote monitor to
    // stop. The list is split at spaces but not at tabs, so the third case has the two hosts a and
    // *<tab>b, and the failure for the second does not hold up the shutdown. In the last case 143
    // is 128 + 15, the shell's code for SIGTERM.
    const struct {
        const char *mode, *environment, *commands_do;
        lines deeds;
    } cases[] = {
        {"-m",
         "",
         "",
         {switched, "2110 db_evaluate: cannot stop the remote fault monitor", shutting,
          "SHUTDOWN_DB ORA1 oracle"}},
        {"-m", "HA_REMOTEHOST=' '", "", {switched, shutting, "SHUTDOWN_DB ORA1 oracle"}},
        {"-m",
         "HA_REMOTEHOST=' a  *\tb ' QUELM_DEBUG=1",
         "[ $1 = a ] || [ $1 = ORA1 ]",
         {switched, "0011 MT: Shutting down fault monitor on a : " + stop_a,
          "quelm_call [a] [ORA1] [stop] [oracle]", "0013 Executed: " + stop_a,
          "0011 MT: Shutting down fault monitor on *\tb : " + stop_b,
          "quelm_call [*\tb] [ORA1] [stop] [oracle]", "4110 " + stop_b + " failed",
          "0013 Executed: " + stop_b, shutting, "SHUTDOWN_DB ORA1 oracle"}},
        {"-r",
         "",
         "kill -TERM $$",
         {switched, "4110 'oracle'_cfgswitch 'ORA1' stop failed with exit code (143)",
          "2100 db_evaluate: shutdown db requested, but database is remote",
          "quelm_call [localhost] [ORA1] [shutdown] [oracle]",
          "4110 quelm_call 'localhost' 'ORA1' shutdown 'oracle' failed"}},
    };
    // The row is copied, not bound by reference, because the expected lines are extended below.
    for (auto [mode, environment, commands_do, expected] : cases) {
        clear_story();
        command_does("oracle_cfgswitch", commands_do);
        command_does("quelm_call", commands_do);
        EXPECT_EQ(exit_status(start({.script = {"3"}, .mode = mode, .environment = environment})),
                  0);
        expected.insert(expected.end(),
                        {reported("FAULTED 3"), "2030 oracle fault monitor for ORA1 exiting..."});
        EXPECT_EQ(deeds(), expected);
        // The probe child may still be logging after the monitor has exited, so its lines are
        // waited for. Two 2170 lines mean that both processes shut their logs down.
        EXPECT_TRUE(await({"2160 DB process received signal 15"}));
        EXPECT_TRUE(eventually([] { return story({"2170"}).size() == 2; }));
        // A pid of 0 takes the registration back: the daemon treats it as no monitor.
        EXPECT_EQ(story({"SET_STATUS"}).back(), "SET_STATUS ORA1 0 0");
    }
}

TEST_F(Action, ConfigWaitsMoreThanTenMinutesFromTheStartOfTheLoop) {
    // The clock is moved on by 600 seconds, so the first 4 comes at exactly ten minutes and is
    // held back. The next comes a second later and runs clxadm.
    play({.script = {"+600", "4", "4"},
          .numbers = "1 0 60 0",
          .environment = "HA_FM_DBMSPROBE_DELAY=1000"});
    EXPECT_THAT(deeds(), ElementsAre(holding_back, "clxadm [-r] [-s] [oracle]"));
}

TEST_F(Action, FmstartDoesNothingInLocalMode) {
    // The second 5 comes after 200 seconds, when a remote monitor would act, and is held back all
    // the same.
    play({.script = {"5", "5"}, .numbers = "200 0 60 0"});
    EXPECT_THAT(deeds(), ElementsAre(holding_back, holding_back));
}

}  // namespace
