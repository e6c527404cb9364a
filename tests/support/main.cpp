// Every test runs as process 1 of a sandbox of its own. So it inherits the detached monitors and
// sees how they end, and whatever it has started goes with it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string isolate = SOURCE_DIR "/sandbox/isolate";
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string build = std::filesystem::path(self).parent_path();
    std::vector<char*> isolated = {isolate.data(), build.data(), self.data()};
    isolated.insert(isolated.end(), argv + 1, argv + argc + 1);

    testing::InitGoogleTest(&argc, argv);
    if (std::getenv("SANDBOX") != nullptr || GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    execv(isolate.c_str(), isolated.data());
    std::perror(isolate.c_str());
    return EXIT_FAILURE;
}
