#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "tests/support/instance.h"

using namespace std::chrono;

namespace {

// The moment is counted from a line of the story, so that start-up, fork, connect and probes are
// all reached on a machine of any speed.
class RandomStop : public Instance, public testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(, RandomStop, testing::Values("2000", "SET_STATUS", "0520", "ONLINE"),
                         [](const auto& line) { return "After_" + line.param; });

// On the test clock the monitor never rests: it connects, probes, disconnects and logs flat out.
TEST_P(RandomStop, SigtermEndsBothProcessesInOrder) {
    std::mt19937 random(std::random_device{}());
    program = "tessik_fmon_on_test_clock";
    numbers = "1 2 60 0";
    std::vector<steady_clock::duration> times;

    for (int round = 0; round < 75 && !HasFailure(); ++round) {
        const pid_t monitor = start_monitor(round % 2 == 0 ? "-m" : "-r", "QUELM_DEBUG=1");
        ASSERT_TRUE(await({GetParam()}));
        std::this_thread::sleep_for(microseconds(random() % (1U << (random() % 17))));

        const auto signalled = steady_clock::now();
        kill(monitor, SIGTERM);
        EXPECT_EQ(exit_status(monitor), 0);
        EXPECT_TRUE(eventually([&] { return kill(-monitor, 0) != 0; })) << "a process is left";
        times.push_back(steady_clock::now() - signalled);

        const lines children = story({"0090"});
        for (const std::string& line : children) {
            EXPECT_EQ(exit_status(std::stoi(line.substr(line.rfind(' ')))), 0);
        }
        EXPECT_EQ(story({"2160 main"}).size(), 1);
        EXPECT_EQ(story({"2160 DB"}).size(), children.size());
        EXPECT_EQ(story({"2170"}).size(), 1 + children.size());
        if (const lines calls = story({"SET_STATUS"}); !calls.empty()) {
            EXPECT_EQ(calls.back(), "SET_STATUS ORA1 0 0");
        }
    }

    // A loaded machine may hold up any single process for as long as it likes.
    std::ranges::sort(times);
    EXPECT_LT(times[times.size() * 9 / 10], 1s);
    std::cout << "slowest end: " << duration_cast<milliseconds>(times.back()).count() << " ms\n";
}

}  // namespace
