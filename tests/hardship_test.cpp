// The host fails the monitor, and the monitor goes on probing.

#include <csignal>

#include "tests/support/sandbox.h"

namespace {

class Hardship : public Node {
protected:
    // Internal errors, and findings that mention quelm_local, lead to none. What no earlier rule
    // takes leads to a restart, so a hardship mistaken for a database fault shows up as one.
    void SetUp() override {
        Node::SetUp();
        write_actions({"*|*|quelm_local|*|*|*|co|none", "*|*|*|*|*|1|co|none",
                       "*|0|*|*|*|*|on|none|fine", "*|*|*|*|*|*|co|restart"});
    }
};

TEST_F(Hardship, AFullDiskNoSyslogAndNoConsoleStopNothing) {
    // Filling the disk has to end in a write error, so the failure of cat is what is wanted.
    sh("mount -t tmpfs -o size=4k tmpfs /var/opt/QVTRkdor && "
       "! cat /dev/zero >/var/opt/QVTRkdor/filler && rm /dev/log /dev/console");
    command_does("instcheck", "echo to nowhere && echo still nowhere >&2 && echo said >>journal");
    play({.script = {"ok", "ok", "3113", "ok"}, .environment = "QUELM_DEBUG=1 QUELM_VERBOSE=1"});
    EXPECT_THAT(story({"UPDATE"}), ElementsAre(HasSubstr("ONLINE"), HasSubstr("ONLINE"),
                                               HasSubstr("FAULTED"), HasSubstr("ONLINE")));
    // The word is written only if both echoes before it succeeded, so a command's output must have
    // somewhere to go even without a console.
    EXPECT_EQ(story({"said"}).size(), 4);
    EXPECT_EQ(sh("wc -c </var/opt/QVTRkdor/quelm.log"), "0");
}

TEST_F(Hardship, AFailedPipeOrForkIsAnInternalErrorUntilItWorksAgain) {
    // Root is exempt from the limit on processes.
    const std::string as_user = "setpriv --reuid=54321 --regid=54321 --clear-groups ";
    // The monitor will run as an ordinary user, who needs a copy within reach and a journal open
    // to writing.
    sh("cp \"$(command -v scripted_fmon_real_time)\" bin/fmon && chmod 666 journal");
    const pid_t monitor = start({.script = lines(1000, "ok"),
                                 .numbers = "1 0 60 0",
                                 .environment = "DBMS_SERV_PID=0 " + as_user,
                                 .program = "bin/fmon"});
    const std::string pid = std::to_string(monitor);
    const auto descriptors = [&] { return sh("ls /proc/" + pid + "/fd | wc -l"); };
    // The colon after a number sets the soft limit alone, so the same user can raise it again
    // later.
    const auto limit = [&](const std::string& to) { sh(as_user + "prlimit --pid " + pid + to); };
    ASSERT_TRUE(await({"statistics at", "fine"}));

    // The standard three, both log files, the RPC socket and two pipe ends.
    const std::string with_child = "8";

    // The first leaves room for one of the two pipes.
    for (const auto& [scarce, message] :
         {std::pair(" --nofile=" + with_child + ":", "4150 pipe() failed with Too many open files"),
          {" --nproc=1:", "4160 fork failed with Resource temporarily unavailable"}}) {
        limit(scarce);
        // Without its child the monitor needs new pipes and a new fork. Of the 8 descriptors two
        // close with the child, the first pipe takes them again, and the second pipe finds none.
        kill(probe_child_of(monitor), SIGKILL);
        ASSERT_TRUE(await({message, "NO_CHANGE 0", message, "NO_CHANGE 0"}));
        limit(" --nofile=1000: --nproc=1000:");
        ASSERT_TRUE(await({"connect at", "ONLINE"}));
        // Back at 8, the count shows that the failed attempts left no descriptor open.
        EXPECT_TRUE(eventually([&] { return descriptors() == with_child; }));
    }
    EXPECT_THAT(story({"restart"}), IsEmpty());
    stop(monitor);
}

}  // namespace
