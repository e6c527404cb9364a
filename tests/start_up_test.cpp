/*
 * Checks what the monitor does between its launch and its first probes: how it judges its
 * arguments, environment and action file, asks the daemon for another monitor, registers itself
 * and runs its commands. Each test starts the program with one condition changed and compares exit
 * status and journal. Refusals end with status 1 or 2, while a missing environment variable leads
 * through the normal shutdown with status 0. One test puts a small RPC service of its own in the
 * daemon's place to control the answer.
 */
#include <rpc/rpc.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/sandbox.h"

namespace {

using StartUp = Node;

TEST_F(StartUp, ABadCommandLineIsRefusedBeforeAnyCallToTheDaemon) {
    const std::string few = "4180 scripted_fmon: not enough parameters";
    const std::string cycle = "4200 Invalid value for probe_cycle_time or connect_cycle_count!";
    const std::string negative = "4210 Negative values for time out or restart delay not allowed";
    // Status 1 stands for a command line of the wrong form and brings the usage text. Status 2
    // stands for a value or an action file that cannot be used and brings only its message.
    const struct {
        std::string arguments, ident;
        int status;
        std::string message;
    } cases[] = {
        {"", ":unknown", 1, few},
        {"-r", ":-r", 1, few},
        {"-m lh", "lh:unknown", 1, few},
        {"-r lh I 1 0 1 1 actions", "lh:I", 1, few},
        {"-x lh I 1 0 1 1 actions db.log", ":-x", 1, "4180 scripted_fmon: Invalid parameters"},
        {"-m lh -I 1 0 1 1 actions db.log", "lh:-I", 1, "4180 scripted_fmon: invalid option"},
        {"-m lh I one 0 1 1 actions db.log", "lh:I", 2, cycle},
        {"-m lh I 1 -1 1 1 actions db.log", "lh:I", 2, cycle},
        {"-m lh I 1 0 -4294967295 1 actions db.log", "lh:I", 2, negative},
        {"-m lh I 1 0 0 -1 actions db.log", "lh:I", 2, negative},
        {"-m lh I 1 0 0 0 absent db.log", "lh:I", 2,
         "4080 error reading action file 'absent': No such file or directory"},
        {"-m lh I 1 0 0 0 bin db.log", "lh:I", 2,
         "4080 error reading action file 'bin': Is a directory"},
    };
    for (const auto& [arguments, ident, status, message] : cases) {
        SCOPED_TRACE(arguments);
        clear_story();
        EXPECT_EQ(exit_status(detach("scripted_fmon " + arguments)), status);
        lines expected = {"2000 starting up", message};
        if (status == 1) {
            expected.insert(expected.end(),
                            {"",
                             "4190 scripted_fmon: usage: scripted_fmon {-r/-m} <loghost> "
                             "instance_name poll_cycle_time connect_cycle_count time_out "
                             "restart_delay action_file dbms_log_file [step...]",
                             ""});
        }
        // The whole journal is compared, so a GET_STATUS line would fail the test. This is what
        // shows that the daemon was not called.
        EXPECT_EQ(story(), expected);
        EXPECT_THAT(syslog_messages().back(), HasSubstr("]: " + ident + ": "));
    }
}

TEST_F(StartUp, TheMonitorRegistersAndASecondOneLeavesItAlone) {
    const pid_t first = start({.environment = "DBMS_SERV_KEY=-5"});
    ASSERT_TRUE(await({"end of script"}));
    const std::string registration = "SET_STATUS ORA1 " + std::to_string(first) + " -5";
    EXPECT_THAT(story({"GET", "SET"}), ElementsAre("GET_STATUS ORA1", registration, registration));
    // The monitor leads a session of its own and so does not depend on the one it was started
    // from.
    EXPECT_EQ(getsid(first), first);

    clear_story();
    EXPECT_EQ(exit_status(start({})), 1);
    // There is no SET_STATUS here, so the registration of the first monitor stays untouched.
    EXPECT_THAT(story(),
                ElementsAre("2000 starting up", "GET_STATUS ORA1",
                            "2150 Another fault monitor is already running for the same instance"));
    stop(first);
}

TEST_F(StartUp, ANegativeAnswerIsARegistrationFromBefore1970) {
    // The forked process plays the daemon. It removes the real registration first, then answers
    // any request with -5.
    if (fork() == 0) {
        rpcb_unset(100222, 1, nullptr);
        const auto answer_minus_5 = [](svc_req* /*request*/, SVCXPRT* transport) {
            int answer = -5;
            svc_sendreply(transport, xdrproc_t(reinterpret_cast<void*>(xdr_int)), &answer);
        };
        svc_create(answer_minus_5, 100222, 1, "udp");
        // Written only after the service is registered, as the monitor could otherwise ask too
        // early.
        append_text("journal", "ready\n");
        svc_run();
        // If `svc_run` ever returned, this would keep the child from running on into the rest of
        // the test.
        _exit(EXIT_FAILURE);
    }
    ASSERT_TRUE(await({"ready"}));
    EXPECT_EQ(exit_status(start({.environment = "QUELM_DEBUG=-1 TZ=UTC"})), 1);
    // As a time, -5 is five seconds before the start of 1970. The monitor must take it for a
    // running monitor, not for a failed call.
    EXPECT_TRUE(await({"0140 fault_mon_run_check got Wed Dec 31 23:59:55 1969", "2150"}));
    EXPECT_EQ(read_text("/dev/console"), "opened log file /var/opt/QVTRkdor/quelm.log\n");
}

TEST_F(StartUp, WithoutWhatTheFrameworkProvidesTheMonitorLeaves) {
    const std::string signalled = "2160 main process received signal 15 - terminating";
    // Nobody sends this signal from outside: the monitor takes its ordinary way out, which is why
    // it deregisters and ends with status 0.
    EXPECT_EQ(exit_status(start({.environment = "-u DBMS_SERV_KEY"})), 0);
    EXPECT_THAT(story(), ElementsAre("2000 starting up",
                                     "4242  can't get DBMS_SERV_KEY environment variable",
                                     signalled, "SET_STATUS ORA1 0 0", "2170 shutting down"));

    clear_story();
    EXPECT_EQ(exit_status(start({.environment = "-u DBMS_SERV_PID"})), 0);
    EXPECT_TRUE(await({"2010  can't get database service PID", signalled, "SET_STATUS ORA1 0 0"}));

    clear_story();
    // Removes the daemon's entry from rpcbind, so this case has to be the last. The monitor ends
    // with 1 and has no one to deregister from.
    sh("rpcinfo -d 100222 1");
    EXPECT_EQ(exit_status(start({})), 1);
    EXPECT_THAT(
        story(),
        ElementsAre(
            "2000 starting up",
            "4220 could not connect to quelm_serv on localhost: RPC: Program not registered"));
}

TEST_F(StartUp, TheStartDelayDoesNotMoveTheGrid) {
    play({.script = {"ok"}, .environment = "HA_FM_DBMSPROBE_DELAY=33"});
    // After the connect at 33 the next probe comes at 40, the next multiple of 10, and not at 43.
    EXPECT_THAT(story({"connect", "end"}), ElementsAre("connect at 33", "end of script at 40"));
    play({.environment = "HA_FM_DBMSPROBE_DELAY=-1"});
    // A negative delay is not used as it stands: the first step falls at 15.
    EXPECT_THAT(story({"end"}), ElementsAre("end of script at 15"));
}

TEST_F(StartUp, CommandsInheritNoDescriptorAndKeepTheirStatusWhateverTheInvokerDid) {
    for (const char* name : {"instcheck", "linkprobe"}) {
        command_does(name, "echo fds $(ls /proc/self/fd) >>journal; exit 3");
    }
    const std::string invoker =
        "bash -c 'exec 7</dev/null; exec env --ignore-signal=CHLD \"$@\"' -";
    for (const char* mode : {"-r", "-m"}) {
        play({.script = {"ok", "ok"}, .mode = mode, .environment = invoker});
        // Descriptor 3 is the directory that ls reads.
        EXPECT_THAT(story({"fds"}), AllOf(Not(IsEmpty()), Each("fds 0 1 2 3")));
    }
    // The journal now holds the run with `-m`, the later of the two.
    EXPECT_EQ(story({"4192"}), lines(2, "4192 instcheck 'ORA1' failed with status 3 : error 0"));
}

}  // namespace
