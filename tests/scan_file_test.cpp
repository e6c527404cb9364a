/*
 * Checks that following a log file delivers what is appended to it, once and in order. The fixture
 * begins to follow a file that already has content, and the tests then append to it, truncate it,
 * rename it or limit the memory for reading it. A scan returns the new text, an empty string if
 * there is none, or no value when following is off.
 */
#include "fault_progs/common/scan_file.h"

#include <sys/resource.h>

#include <filesystem>

#include "fault_progs/common/ha_log.h"
#include "tests/support/sandbox.h"

using namespace std::string_literals;

namespace {

class LogScanner : public Node {
protected:
    void SetUp() override {
        Node::SetUp();
        log_startup("fmon", "ORA1", "lh1", false, false, LOG_NOTICE, "2000", "oracle");
        write_text("db.log", "from before the start\n");
        // Following starts at the end of the file, so the line written above must not turn up in
        // any scan.
        ASSERT_TRUE(init_scan_log_file("db.log"));
    }
};

TEST_F(LogScanner, DeliversEveryAppendedByteOnce) {
    for (const std::string& text :
         {""s, "half a li"s, "a\0b"s, std::string(256, 'x'), std::string(1000000, 'y'), "z"s}) {
        append_text("db.log", text);
        EXPECT_EQ(scan_log_file(), text);
        EXPECT_EQ(scan_log_file(), "");
    }
}

TEST_F(LogScanner, LosesNothingToTruncationOrRotation) {
    // The new content has 8 bytes where 22 had been passed, so the old position lies beyond the
    // end and reading has to begin again at the start.
    write_text("db.log", "shorter\n");
    EXPECT_EQ(scan_log_file(), "shorter\n");

    sh("mv db.log old.log && echo moved >>old.log");
    EXPECT_EQ(scan_log_file(), "moved\n");

    // The new file has 43 bytes and the old one 19, so size alone would not reveal the change. The
    // rest of the old file must come first.
    sh("echo last >>old.log && echo 'first, and longer than all of the old file' >db.log");
    EXPECT_EQ(scan_log_file(), "last\nfirst, and longer than all of the old file\n");
    append_text("db.log", "second\n");
    EXPECT_EQ(scan_log_file(), "second\n");
}

TEST_F(LogScanner, StaysOffWhenTheFileCannotBeFollowedAtTheStart) {
    // This failure also ends the following of `db.log` that the fixture had begun, and a file that
    // appears later does not turn it on again.
    EXPECT_FALSE(init_scan_log_file("absent"));
    write_text("absent", "now it is there\n");
    EXPECT_EQ(scan_log_file(), std::nullopt);

    sh("mkfifo pipe");
    EXPECT_FALSE(init_scan_log_file("pipe"));
    EXPECT_EQ(scan_log_file(), std::nullopt);
    EXPECT_THAT(story({"4"}),
                ElementsAre("4320 Could not open DBMS log file 'absent': No such file or directory",
                            "4330 Error seeking to end of DBMS log file 'pipe': Illegal seek"));
}

TEST_F(LogScanner, WhatDoesNotFitIntoMemoryComesWithLaterScans) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer cannot run with a limit on memory";
#endif
    constexpr std::size_t appended = 64 << 20;
    // Only the size grows, by 64 MiB that read as zero bytes.
    std::filesystem::resize_file("db.log", std::filesystem::file_size("db.log") + appended);
    // The first number in statm is the size of the address space in pages, and `stoul` stops at
    // the blank after it.
    const rlim_t in_use = std::stoul(read_text("/proc/self/statm")) * 4096;
    // Leaves 16 MiB of new address space, too little for a buffer of 64 MiB.
    const rlimit limit = {in_use + appended / 4, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);

    std::size_t delivered = 0;
    // An empty result ends the loop. If a failed allocation turned following off, `value()` would
    // throw.
    while (const std::size_t size = scan_log_file().value().size()) {
        delivered += size;
    }
    EXPECT_EQ(delivered, appended);
    EXPECT_THAT(
        story(),
        Contains("4310 Could not enlarge buffer for DBMS log file: Cannot allocate memory"));
}

}  // namespace
