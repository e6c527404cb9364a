/*
 * Runs a monitor process and its probe child against scripted database answers and checks which
 * finding each answer leads to. The fixture installs an action table that acts on nothing but
 * names its findings, so a test plays a script of steps and compares the named findings with the
 * times and commands in the journal. Further tests hold up, interrupt or kill one of the two
 * processes to show that replies stay matched to requests and that children are replaced. One test
 * leaves the monitor out and talks to a forked child directly over its pipes.
 */
#include <fcntl.h>

#include <chrono>
#include <csignal>

#include "fault_progs/common/db_thread.h"
#include "fault_progs/common/ha_log.h"
#include "tests/support/sandbox.h"

using namespace std::literals;

namespace {

// Its policy names in message 2050 what each probe has found, and acts on nothing.
class Probe : public Node {
protected:
    // Each row puts a condition in one column and names the finding in its last field, so a
    // finding shows which column the monitor filled in. The `fine` row needs error 0 in state
    // `on`.
    void SetUp() override {
        Node::SetUp();
        write_actions({
            "*|*|public_net|*|*|*|*|n|public_net",
            "*|*|quelm_local|*|*|*|*|n|quelm_local",
            "*|*|quelm_remote|*|*|*|*|n|quelm_remote",
            "*|*|*|ORA-00600|*|*|*|n|log",
            "*|*|*|*|1|*|*|n|time-out",
            "*|*|*|*|*|1|*|n|internal",
            "*|3113|*|*|*|*|*|n|3113",
            "*|1|*|*|*|*|di|n|leave",
            "*|0|*|*|*|*|on|n|fine",
        });
    }

    // Cuts the message number off, so that "2050 fine" becomes "fine".
    static lines findings() {
        lines texts = story({"2050"});
        for (std::string& text : texts) {
            text.erase(0, "2050 "s.size());
        }
        return texts;
    }

    // Returns when the process has gone to sleep and has then taken a SIGCHLD.
    static void interrupt_wait_of(pid_t pid) {
        // The state is read from /proc because the signal must arrive while the process is
        // blocked, not before. A pending SIGCHLD shows as a set bit in ShdPnd, so an all-zero mask
        // afterwards means that it was taken. A failed assertion here ends only this helper, not
        // the calling test.
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        const auto shows = [&](const char* text) {
            return eventually([&] { return read_text(status).find(text) != std::string::npos; });
        };
        ASSERT_TRUE(shows("(sleeping)"));
        kill(pid, SIGCHLD);
        ASSERT_TRUE(shows("ShdPnd:\t0000000000000000"));
    }

    // A command that ends once `text` has been in the journal `count` times.
    static std::string until_logged(const std::string& text, int count = 1) {
        // `grep -c` counts matching lines, not matches, and `-ge` lets the command end even if
        // more lines than asked for have arrived.
        return "until [ $(grep -c '" + text + "' journal) -ge " + std::to_string(count) +
               " ]; do sleep 0.01; done";
    }
};

TEST_F(Probe, OnlyAnIdleInstanceGetsTheTestTransaction) {
    // Connect and the first statistics call both happen at 0. At 10 the answer is `idle`, so a
    // transaction follows and takes the next step, `ok`. At 20 statistics itself fails with 3113,
    // without a transaction. At 30 and 40 `idle` leads to a transaction again, which gets 3113 and
    // then `internal`. Nine steps thus give six findings. The time-out does not fit into 32 bits
    // and must not make any probe time out.
    play({.script = {"ok", "ok", "idle", "ok", "3113", "idle", "3113", "idle", "internal"},
          .numbers = "10 0 99999999999 0"});
    EXPECT_THAT(findings(), ElementsAre("fine", "fine", "fine", "3113", "3113", "internal"));
    EXPECT_THAT(story({"transaction"}),
                ElementsAre("transaction at 10", "transaction at 30", "transaction at 40"));
}

TEST_F(Probe, ALateReplyNeverPassesForALaterProbes) {
    // The first request is answered, with success, only after two probes have timed out.
    play({.script = {"ok:" + until_logged("time-out", 2), "ok", "3113", "3113", "ok"},
          .numbers = "10 0 2 0"});
    // The first two steps both succeed, but too late for their own probes. Had either reply been
    // taken for the third probe, `fine` would stand in third place instead of 3113.
    EXPECT_THAT(findings(), ElementsAre("time-out", "time-out", "3113", "3113", "fine"));
}

TEST_F(Probe, AProbeThatGetsOnlyALateReplyHasTimedOut) {
    const auto began = std::chrono::steady_clock::now();
    // The first step ends as soon as one time-out is in the journal, so its reply arrives while
    // the second probe is waiting for the hanging step. If that reply ended the wait, the total
    // would fall below four seconds.
    start({.script = {"ok:" + until_logged("time-out"), "hang"}, .numbers = "10 0 2 0"});
    ASSERT_TRUE(await({"2050", "connect at", "2050"}));
    EXPECT_THAT(findings(), ElementsAre("time-out", "time-out"));

    // Two time-outs of two seconds, and room for a busy machine.
    EXPECT_THAT((std::chrono::steady_clock::now() - began) / 1s,
                testing::AllOf(testing::Ge(4), testing::Lt(8)));
}

TEST_F(Probe, AChildThatIsStuckDisconnectingOrDeadIsReplaced) {
    play({.script = {"1", "hang", "ok", "die", "ok"}, .numbers = "10 0 2 0"});
    // Error 1 at connect leads to a disconnect, which hangs until it times out. The next child
    // connects at 10 and dies in its statistics call, and a third one connects at 20.
    EXPECT_THAT(findings(), ElementsAre("leave", "time-out", "fine", "quelm_local", "fine"));
    EXPECT_THAT(story({"connect", "disconnect", "statistics"}),
                ElementsAre("connect at 0", "disconnect at 0", "connect at 10", "statistics at 10",
                            "connect at 20"));
    // Three children leave only two signal messages, because the one that died by itself shows up
    // as a failed read instead. The order is left open, as separate processes write these lines.
    EXPECT_THAT(story({"2160 DB", "41"}),
                testing::UnorderedElementsAre(
                    "2160 DB process received signal 3 - terminating",
                    "4130 read of data structure through pipe failed with Broken pipe",
                    "2160 DB process received signal 15 - terminating"));
}

TEST_F(Probe, ReplacedChildrenDoNotPileUpAsZombies) {
    // Ten steps that each kill the child force a replacement every time, so children that are not
    // reaped would add up well beyond the limit below.
    const pid_t monitor = start({.script = lines(10, "die")});
    ASSERT_TRUE(await({"end of script"}));

    // A child that has not quite ended when it is replaced is reaped at a later replacement.
    EXPECT_LE(std::stoi(sh("pgrep --runstates Z -P " + std::to_string(monitor) + " | wc -l")), 2);
}

TEST_F(Probe, AnIdleChildOutlivesASigchldButNotItsMonitor) {
    // Holds the monitor inside its check, which leaves the child idle in its wait for a request.
    command_does("instcheck", "until [ -e go ]; do sleep 0.01; done");
    const pid_t monitor = start({.script = {"ok", "ok"}});
    ASSERT_TRUE(await({"instcheck"}));
    const pid_t child = probe_child_of(monitor);
    interrupt_wait_of(child);

    // The new command must be in place before `go` exists. Otherwise the next check could still
    // run the old one, which would return at once and not hold the monitor.
    command_does("instcheck", "exec sleep 1000");
    write_text("go", "");
    ASSERT_TRUE(await({"statistics at", "instcheck"}));
    EXPECT_EQ(probe_child_of(monitor), child);

    // SIGKILL gives the monitor no chance to stop its child, so the child has to notice the closed
    // pipe and leave with status 0 by itself.
    kill(monitor, SIGKILL);
    EXPECT_EQ(exit_status(child), 0);
    EXPECT_TRUE(await({"4130 read of data structure", "2140 ha_db_thread: exiting..."}));
}

TEST_F(Probe, TheChildRefusesUnknownStatesAndFullPipesHarmNeitherSide) {
    log_startup("fmon", "ORA1", "lh1", false, false, LOG_NOTICE, "2000", "oracle");
    pipe_ends ends;
    const pid_t child = fork_db_process(ends);
    if (child == 0) {
        ha_db_thread(ends);
    }
    db_info reply;
    // The state is one that the child does not know, so it answers with an internal error. The 7
    // comes back unchanged, as a reply carries the number of its request.
    ASSERT_TRUE(send_db_info({DB_DONT_CARE, 0, 0, 7}, ends.to.get()));
    ASSERT_TRUE(receive_db_info(reply, ends.from.get()));
    EXPECT_EQ(reply.internal_error, 1);
    EXPECT_EQ(reply.sequence, 7);

    EXPECT_THAT(story({"41"}), ElementsAre("4140 DB Thread: Unknown state 0"));

    // With its replies left unread, the child comes to wait in a write, and requests pile up.
    const int room = fcntl(ends.from.get(), F_SETPIPE_SZ, 1) / static_cast<int>(sizeof reply);
    // Ends when the request pipe is full, because sending then fails instead of blocking.
    while (send_db_info({DB_DONT_CARE}, ends.to.get())) {
    }
    EXPECT_THAT(story({"4120"}), ElementsAre("4120 write of data structure through pipe failed "
                                             "with Resource temporarily unavailable"));
    // One message comes from the request above, `room` from requests whose replies fill the pipe,
    // and one from the request whose reply is now stuck in the write.
    ASSERT_TRUE(eventually([&] { return std::ssize(story({"4140"})) == 1 + room + 1; }));
    interrupt_wait_of(child);
    // Reads `room` + 1 replies, including the one whose write was interrupted, which must not be
    // lost.
    for (int count = 0; count <= room; ++count) {
        ASSERT_TRUE(receive_db_info(reply, ends.from.get()));
    }
}

TEST_F(Probe, TheLocalMonitorChecksTheProcessesAndReadsTheLog) {
    command_does("instcheck", "kill -KILL $$");
    // The raw string leaves the escapes to the shell's printf, which writes a line, an empty line
    // and a line that begins with a NUL byte. That byte must not hide the ORA-00600 after it.
    play({.script = {"ok", R"(ok:printf 'one\n\n\0ORA-00600\n' >>db.log)", "ok"},
          .environment = "QUELM_VERBOSE=1 ORACLE_LISTENER='a *'",
          .instance = "it's $HOME"});
    EXPECT_THAT(findings(), ElementsAre("fine", "log", "fine"));
    // The quote, the dollar sign and the star arrive literally, so the shell has neither expanded
    // nor split the arguments.
    EXPECT_EQ(story({"instcheck", "linkprobe"}), lines(3, "instcheck [it's $HOME] [a *]"));
    // Status 137 is 128 plus signal 9. The failing check is logged, yet the findings above stay
    // unaffected by it.
    EXPECT_THAT(story({"4192"}).at(0),
                StartsWith(R"(4192 instcheck 'it'\''s $HOME' 'a *' failed with status 137 : )"));
    const std::string shown = "1070 db_evaluate:           Log message    ";
    EXPECT_THAT(story({"1070", "1080"}), ElementsAre(shown + "one", shown, shown + "ORA-00600"));

    play({.script = {"ok"}, .environment = "ORACLE_LISTENER="});
    EXPECT_THAT(story({"instcheck"}), ElementsAre("instcheck [ORA1]"));
    play({.script = {"ok"}, .environment = "SCRIPTED_SERVICE=sybase"});
    EXPECT_THAT(story({"instcheck"}), IsEmpty());
}

TEST_F(Probe, TheNetworkCheckCanEndARemoteProbe) {
    write_text("statuses", "99\n98\n1\n0\n");
    // The file serves as a queue: a call takes the first status, deletes that line and exits with
    // it.
    command_does("linkprobe", "read -r status <statuses; sed -i 1d statuses; exit $status");
    play({.script = {"3113"}, .mode = "-r", .environment = "QUELM_VERBOSE=1"});
    // The script has a single step, and it answers the statistics call at 10. The first two
    // findings therefore come from the network check alone, without a connect.
    EXPECT_THAT(findings(), ElementsAre("public_net", "fine", "3113"));
    EXPECT_EQ(story({"instcheck", "linkprobe"}), lines(4, "linkprobe [localhost]"));
    EXPECT_THAT(story({"connect", "statistics"}), ElementsAre("statistics at 10"));

    lines first_shown = story({"10", "11"});
    // Keeps the first evaluation only, which is six lines of data and the verdict.
    first_shown.resize(7);
    EXPECT_THAT(first_shown, ElementsAre("1040 db_evaluate: Data are: Old State      connecting",
                                         "1050 db_evaluate:           DBMS error     0",
                                         "1060 db_evaluate:           Process died   public_net",
                                         "1080 db_evaluate:           Log message    *",
                                         "1090 db_evaluate:           Time-Out       0",
                                         "1100 db_evaluate:           Internal Error 0",
                                         "1030 db_evaluate: --- No action to be taken ---"));
}

}  // namespace
