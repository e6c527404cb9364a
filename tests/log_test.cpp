/*
 * The log functions are called in the test process, and what they wrote is read back from syslog
 * and from the journal. Both outputs share the ident but choose their messages differently, by
 * level, by the two switches and by the environment. A log has to be started before anything
 * reaches the journal, and its start-up line counts as a message, so tests that count lines clear
 * the journal or allow for it.
 */
#include <cerrno>

#include "fault_progs/common/ha_log.h"
#include "tests/support/sandbox.h"

namespace {

using Log = Node;

void start_log(bool verbose = false, bool debug = false, const std::string& service = "oracle") {
    log_startup("/opt/bin/fmon", "ORA1", "lh1", verbose, debug, LOG_NOTICE, "2000", service);
}

TEST_F(Log, BothOutputsCarryTheIdentAndTheWholeText) {
    const std::string long_text(20000, 'x');
    start_log();
    // The %m stands for the text of errno at the time of the call, and the call must leave errno
    // as it was. The %n arrives in an argument and must come out as plain text.
    errno = EACCES;
    hasyslog(LOG_ERR, "4320", "%s: %m", "100%n");
    EXPECT_EQ(errno, EACCES);
    hasyslog(LOG_ERR, "4321", "%s", long_text.c_str());
    // An action's message goes to the file alone, with no host in front of the instance, and its
    // %s is not treated as a format.
    log_action_message("2050", "50%s");
    log_shutdown();
    hasyslog(LOG_ERR, "4322", "too late for the file");

    const std::string id = "ID[QVTRcluster.ha.fmon.";
    EXPECT_THAT(syslog_messages(),
                ElementsAre("<133>" + id + "2000]: lh1:ORA1: starting up",
                            "<131>" + id + "4320]: lh1:ORA1: 100%n: Permission denied",
                            "<131>" + id + "4321]: lh1:ORA1: " + long_text,
                            "<133>" + id + "2170]: lh1:ORA1: shutting down",
                            "<131>" + id + "4322]: lh1:ORA1: too late for the file"));
    const std::string date = "Jan 01 00:00:00 ";
    EXPECT_THAT(read_text("journal"),
                testing::EndsWith(date + id + "4321]: lh1:ORA1: " + long_text + "\n" +  //
                                  date + id + "2050]: :ORA1: 50%s\n" +                  //
                                  date + id + "2170]: lh1:ORA1: shutting down\n"));
    EXPECT_THAT(story({"4320"}), ElementsAre("4320 100%n: Permission denied"));
}

TEST_F(Log, TheSwitchesChooseWhatGoesWhere) {
    const struct {
        bool verbose, debug;
        lines file;
        std::size_t syslog_count;
    } cases[] = {
        {false, false, {"1010 info"}, 1},
        {true, false, {"1010 info"}, 2},
        {false, true, {"1010 info", "0010 trace"}, 2},
    };
    for (const auto& [verbose, debug, file, syslog_count] : cases) {
        // The log is started before the journal is cleared and syslog is counted, so the start-up
        // line is in neither result.
        start_log(verbose, debug);
        clear_story();
        const std::size_t before = syslog_messages().size();
        hasyslog(LOG_INFO, "1010", "info");
        hasyslog(LOG_DEBUG, "0010", "trace");
        hasyslog(LOG_NOTICE, "2050", "for syslog only");
        EXPECT_EQ(story(), file);
        EXPECT_EQ(syslog_messages().size() - before, syslog_count);
    }
}

TEST_F(Log, TheEnvironmentChoosesTagFacilityAndFile) {
    // LOG_DAEMON gives 3 * 8 + 5 = 29 for a notice. The value daemon is not recognised and leaves
    // the default, 133. A QUELM_LOG_DISABLE of 0 disables nothing, and the service name is
    // compared with its case, so Oracle gets no file.
    const struct {
        const char *variable, *value, *service, *syslog;
        bool in_file;
    } cases[] = {
        {"HA_SLOGTAG", "", "oracle", "<133>ID[.fmon.2000]", true},
        {"HA_SLOGFACILITY", "LOG_DAEMON", "oracle", "<29>", true},
        {"HA_SLOGFACILITY", "daemon", "oracle", "<133>", true},
        {"QUELM_LOG_DISABLE", "0", "oracle", "<133>", true},
        {"QUELM_LOG_DISABLE", "1", "oracle", "<133>", false},
        {"QUELM_LOG_DISABLE", "0", "Oracle", "<133>", false},
    };
    for (const auto& [variable, value, service, syslog, in_file] : cases) {
        SCOPED_TRACE(std::string(variable) + "=" + value);
        clear_story();
        setenv(variable, value, 1);
        start_log(false, false, service);
        log_action_message("2050", "text");
        EXPECT_THAT(syslog_messages().back(), StartsWith(syslog));
        // The two lines are the start-up message and the text.
        EXPECT_EQ(story().size(), in_file ? 2 : 0);
        log_shutdown();
        unsetenv(variable);
    }
}

TEST_F(Log, RoutineTextsAreWrittenOnceUntilSomethingElseHappens) {
    const std::string connected = "Connected to database";
    const std::string ok = "RDBMS appears to be ok";
    const std::string disconnected = "disconnected from database";
    start_log();
    // The second round of the three routine texts is dropped although the texts alternate, so the
    // memory covers more than the last line. Any other text is written each time and clears that
    // memory, which lets the final ok through.
    for (const std::string& text :
         lines{connected, ok, disconnected, connected, ok, disconnected, "other", "other", ok}) {
        log_action_message("2050", text);
    }
    EXPECT_THAT(story({"2050"}),
                ElementsAre("2050 " + connected, "2050 " + ok, "2050 " + disconnected, "2050 other",
                            "2050 other", "2050 " + ok));
}

}  // namespace
