// What the monitor costs. Each measurement prints its figures and fails if it misses its target.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/instance.h"

using namespace std::chrono_literals;

namespace {

using Cost = Instance;

double clock_ms(clockid_t clock) {
    // A timespec holds whole seconds and nanoseconds, so 2 s and 500,000,000 ns come out as 2000 +
    // 500 = 2500 ms.
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Reads the CPU clock of another process, which covers the user and system time of all its threads
// but not that of its children. Those are measured apart, by children_cpu_ms.
double cpu_ms(pid_t pid) {
    clockid_t clock = 0;
    clock_getcpuclockid(pid, &clock);
    return clock_ms(clock);
}

std::string proc(pid_t pid, const char* file) {
    return "/proc/" + std::to_string(pid) + "/" + file;
}

// Of the children that the process has waited for.
double children_cpu_ms(pid_t pid) {
    // Fields 16 and 17 of the stat file are the user and system time of reaped children, in clock
    // ticks. At 100 ticks a second, 7 ticks become 70 ms. The fields are counted by blanks, so the
    // name of the process must not contain one.
    const double ticks = std::stod(sh("awk '{print $16 + $17}' " + proc(pid, "stat")));
    return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long status_number(pid_t pid, const std::string& name) {
    const std::string status = read_text(proc(pid, "status"));
    // The leading newline ties the name to the start of a line; without it
    // "voluntary_ctxt_switches" would also fit the tail of "nonvoluntary_ctxt_switches". The 2
    // skips that newline and the colon, and stol passes over the blanks and stops before the unit.
    return std::stol(status.substr(status.find("\n" + name + ":") + name.size() + 2));
}

bool await_probes(std::size_t count) {
    // Probes are counted by their instcheck call, which run_probe makes once per probe when the
    // database is local.
    return await(lines(count, "instcheck"));
}

TEST_F(Cost, CpuAndMemoryOfAnIdleProbe) {
    constexpr int rounds = 30;
    numbers = "1 0 60 0";
    const pid_t monitor = start_monitor("-m");
    ASSERT_TRUE(await(lines(4, "ONLINE")));
    const pid_t child = probe_child_of(monitor);

    // Both readings start only after four probes have reported, so that starting up and connecting
    // are not charged to the idle probe.
    const double commands_before = children_cpu_ms(monitor);
    const double before = cpu_ms(monitor) + cpu_ms(child);
    ASSERT_TRUE(await(lines(rounds, "ONLINE")));
    const double probe = (cpu_ms(monitor) + cpu_ms(child) - before) / rounds;
    const double commands = (children_cpu_ms(monitor) - commands_before) / rounds;
    // Memory has to be read before the stop, because the status files vanish with the processes.
    const long monitor_kib = status_number(monitor, "RssAnon");
    const long child_kib = status_number(child, "RssAnon");
    stop(monitor);

    write_text("probe.sql", "select \"statistic#\", name, value from V$SYSSTAT;\n"
                            "drop TABLE QUELM_LOC; create TABLE QUELM_LOC ( CHECK_VALUE NUMBER );\n"
                            "insert into QUELM_LOC(CHECK_VALUE) values (1);\n"
                            "update QUELM_LOC set CHECK_VALUE=2; drop TABLE QUELM_LOC;\n");
    const auto psql_ms = [&](const std::string& psql) {
        // Prints the user and system seconds of the whole loop and adds them: 0.9 and 0.6 over 30
        // runs make 1.5 s, or 50 ms a run. The output of psql goes to a file, so that only the
        // line from time reaches awk. Each run overwrites that file, and the grep therefore checks
        // that the last one got as far as its update.
        const std::string seconds =
            sh("PGPASSWORD=$(cut -d/ -f2 login) PGSSLMODE=disable bash -c 'TIMEFORMAT=\"%U %S\"; "
               "time for ((i = 0; i < " +
               std::to_string(rounds) + "; i++)); do " + psql +
               " -X -h 127.0.0.1 -U monitor -f probe.sql postgres &>psql.out; done' 2>&1 | "
               "awk '{print $1 + $2}' && grep -q 'UPDATE 1' psql.out");
        return std::stod(seconds) * 1e3 / rounds;
    };
    const double psql = psql_ms("psql");
    // The version sort puts the newest installed psql last, where tail picks it.
    const double bare = psql_ms(sh("ls /usr/lib/postgresql/*/bin/psql | sort -V | tail -n 1"));

    std::printf("= CPU of one idle probe: %.2f ms, and %.1f ms in the shell and instcheck\n"
                "= CPU of one psql run: %.1f ms (%.1f probes); without Debian's wrapper %.1f ms "
                "(%.1f probes)\n"
                "= RssAnon: %ld KiB, of which the monitor %ld and the probe child %ld\n",
                probe, commands, psql, psql / probe, bare, bare / probe, monitor_kib + child_kib,
                monitor_kib, child_kib);
    // The target is set against the psql found on the path, not the bare one: at 50 ms a run, a
    // probe may cost 10 ms.
    EXPECT_LE(probe, psql / 5);
    EXPECT_LE(monitor_kib + child_kib, 4096);
}

TEST_F(Cost, WakeUpsBetweenTwoProbes) {
    numbers = "20 0 60 0";
    const pid_t monitor = start_monitor("-m");
    ASSERT_TRUE(await({"appears to be ok"}));
    const auto switches = [&] {
        long count = 0;
        // Both processes are added up, and both kinds of switch, so that a wake-up counts
        // whichever of the two it hits and however it ends.
        for (const pid_t pid : {monitor, probe_child_of(monitor)}) {
            count += status_number(pid, "voluntary_ctxt_switches") +
                     status_number(pid, "nonvoluntary_ctxt_switches");
        }
        return count;
    };
    // Gives both processes time to finish the probe just reported and fall asleep. The 15 s window
    // after it must close before the next probe is due, which would wake them.
    std::this_thread::sleep_for(1s);
    const long before = switches();
    std::this_thread::sleep_for(15s);
    const long wake_ups = switches() - before;
    std::printf("= wake-ups in 15 s between two probes: %ld\n", wake_ups);
    // The target is exactly zero, so even one periodic timer or a polling loop in either process
    // fails the test.
    EXPECT_EQ(wake_ups, 0);
}

TEST_F(Cost, JudgingABurstOfLogText) {
    // Every line begins to match one of the patterns, and none does to the end.
    lines rules;
    std::string block;
    for (int code = 140; code < 160; ++code) {
        // For code 140 the pattern begins with ORA-0140[0-9] and the log line with ORA-01405, so
        // the front matches and the search for "corrupt" then runs on in vain.
        const std::string front = "ORA-0" + std::to_string(code);
        rules.push_back("*|*|*|" + front + "[0-9].*corrupt|*|*|co|restart");
        block += front + "5: snapshot too old: rollback segment number 7 is too small\n";
    }
    // The table is searched in order, so this entry is reached only after all twenty patterns have
    // failed. It sets the state to on-line, and the ONLINE report that follows marks the end of
    // the judging.
    rules.emplace_back("*|0|*|*|0|0|on|none");
    write_actions(rules);
    policy = "/run/sandbox/actions";
    // The process check runs before the monitor scans the log, so text appended here is read and
    // judged within the same probe.
    command_does("instcheck", "cd $SANDBOX; [ -e burst ] || exit 0\n"
                              "cat burst >>oracle/alert.log; rm burst; echo appended >>journal");
    const pid_t monitor = start_monitor("-m");

    const auto judge_ms = [&](std::size_t mib) {
        std::string text;
        // Shifting by 20 turns MiB into bytes, 16 into 16,777,216. Whole blocks are added, so the
        // text may overshoot by less than one block.
        while (text.size() < mib << 20) {
            text += block;
        }
        write_text("next", text);
        // The rename makes the burst appear in one step; written in place, it could be picked up
        // half finished.
        std::filesystem::rename("next", "burst");
        EXPECT_TRUE(await({"appended"}));
        // The clock starts once the text is in the log and stops at the report, so it covers both
        // reading and matching.
        const double start = clock_ms(CLOCK_MONOTONIC);
        EXPECT_TRUE(await({"ONLINE"}));
        return clock_ms(CLOCK_MONOTONIC) - start;
    };
    const double single = judge_ms(16);
    const double twice = judge_ms(32);
    // The log text lasts for one probe, so two more are awaited before the memory is read.
    ASSERT_TRUE(await_probes(2));
    std::printf("= 16 MiB of log against 20 patterns: %.0f ms; 32 MiB: %.0f ms (%.2f times); "
                "the monitor's RssAnon afterwards: %ld KiB\n",
                single, twice, twice / single, status_number(monitor, "RssAnon"));
    EXPECT_LE(single, 2000);
    // Linear matching takes about 2 times as long for twice the text and quadratic matching 4
    // times, so 2.5 tells them apart with room for noise.
    EXPECT_LE(twice / single, 2.5);
}

TEST_F(Cost, FromAKilledServerToInstrevive) {
    // The command brings the server back after every kill, so that the next round finds one
    // running.
    command_does("instrevive", "instance kill && instance start");
    start_monitor("-m");
    double worst = 0;
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(await({"appears to be ok"}));
        // The list is fetched ahead of the wait, so that no shell command delays the kills once
        // the probe has reported.
        std::istringstream pids(sh("instance pids"));

        // The first kills come right after a probe, which is the worst moment.
        clear_story();
        ASSERT_TRUE(await({"ONLINE"}));
        // Rounds 0 to 4 kill at once; round 5 waits 180 ms and round 9 waits 5 * 180 = 900 ms,
        // which spreads the later kills over the cycle.
        std::this_thread::sleep_for(std::max(0, round - 4) * 180ms);
        const double start = clock_ms(CLOCK_MONOTONIC);
        for (pid_t pid = 0; pids >> pid;) {
            kill(pid, SIGKILL);
        }
        ASSERT_TRUE(await({"instrevive"}));
        worst = std::max(worst, clock_ms(CLOCK_MONOTONIC) - start);
    }
    std::printf("= from a killed server to instrevive, at a 1 s cycle: at most %.0f ms\n", worst);
    // Allows one full cycle of 1 s and 200 ms on top for noticing and acting.
    EXPECT_LE(worst, 1200);
}

struct holdings {
    long monitor_kib, child_kib, descriptors, zombies, sessions;
};

class Soak : public Instance {
protected:
    // Holds the monitor in its process check at a moment when it is connected, and counts.
    holdings take_stock(const char* when) const {
        // The file must exist before the command that loops on it is in place, or the hold would
        // end at once.
        write_text("hold", "");
        // The brackets in the pattern keep pgrep from finding the shell that carries the pattern
        // in its own command line. Without a session the command leaves early, and a later probe
        // tries again.
        command_does("instcheck",
                     "cd $SANDBOX; sleep 0.2; pgrep -f 'postgres: monito[r]' >/dev/null || exit 0\n"
                     "echo held >>journal; while [ -e hold ]; do sleep 0.01; done");
        EXPECT_TRUE(await({"held"}));
        const pid_t child = probe_child_of(monitor);
        const holdings now = {
            status_number(monitor, "RssAnon"), status_number(child, "RssAnon"),
            std::stol(sh("find " + proc(monitor, "fd ") + proc(child, "fd -type l | wc -l"))),
            std::stol(
                sh("pgrep -c --runstates Z --parent " + std::to_string(monitor) + " || true")),
            sessions()};
        std::printf("= %s: monitor %ld KiB, child %ld KiB, descriptors %ld, zombies %ld, "
                    "sessions %ld\n",
                    when, now.monitor_kib, now.child_kib, now.descriptors, now.zombies,
                    now.sessions);
        // The plain command goes in while the monitor is still held; after the release, the next
        // probe could otherwise run the holding one again.
        command_does("instcheck", "");
        std::filesystem::remove("hold");
        clear_story();
        return now;
    }

    // In every hundred probes a session is cut and a right is missing for a while.
    void run_probes(int count, bool replace_children) const {
        // Each round waits for 30 and 70 probes. Those that pass during the SQL and the kill come
        // on top, so the count is a lower bound.
        for (int done = 0; done < count; done += 100) {
            clear_story();
            end_sessions();
            ASSERT_TRUE(await_probes(30));
            sql("revoke select on v$sysstat from monitor");
            ASSERT_TRUE(await({"ORA-01031"}));
            sql("grant select on v$sysstat to monitor");
            if (replace_children) {
                kill(probe_child_of(monitor), SIGKILL);
                ASSERT_TRUE(await({"probe child was lost"}));
            }
            ASSERT_TRUE(await_probes(70));
        }
    }

    static void expect_no_growth(const holdings& before, const holdings& after) {
        // The allocator touches a few new pages even while its total stays flat. The smallest
        // block there is, lost in every probe, would come to twice this.
        constexpr long slack_kib = 64;
        // 4,000 probes lie between the two stocks compared, so a block of 32 bytes lost in each
        // would add 128,000 bytes, or 125 KiB.
        EXPECT_LE(after.monitor_kib, before.monitor_kib + slack_kib);
        EXPECT_LE(after.child_kib, before.child_kib + slack_kib);
        EXPECT_EQ(after.descriptors, before.descriptors);
        EXPECT_LE(after.zombies, 1);
        EXPECT_EQ(after.sessions, 1);
    }

    pid_t monitor = 0;
};

// One child serves the whole second half, so that a leak of its own would show too.
TEST_F(Soak, TenThousandProbes) {
    program = "tessik_fmon_on_test_clock";
    numbers = "1 5 60 0";
    monitor = start_monitor("-m");

    run_probes(1000, true);
    const holdings first = take_stock("after  1,000 probes, children replaced");
    run_probes(4000, true);
    holdings second = take_stock("after  5,000 probes, children replaced");
    // With 0 here the check of the child's memory cannot fail, and the monitor's memory, the
    // descriptors, zombies and sessions are what is judged.
    second.child_kib = 0;  // another process
    expect_no_growth(first, second);

    // These probes let the surviving child reach its steady size before the stock that the last
    // 4,000 are measured against.
    run_probes(1000, false);
    const holdings third = take_stock("after  6,000 probes, the same child   ");
    run_probes(4000, false);
    expect_no_growth(third, take_stock("after 10,000 probes, the same child   "));
}

}  // namespace
