// What a test can do and see in its sandbox.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "fault_progs/common/shell.h"

using lines = std::vector<std::string>;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// Works in $SANDBOX. Afterwards it checks that no sanitizer has reported and that each message had
// its level, and prints the journal if the test has failed.
class Sandbox : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A sandbox that is one node, with its daemons, and with cluster commands that record each call.
class Node : public Sandbox {
protected:
    void SetUp() override;
};

// ---- Files and processes

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
void append_text(const std::string& path, const std::string& text);

// Writes the file "actions", with a TAB for each "|".
void write_actions(const lines& rules);

// Runs a shell command, which must succeed, and returns its output without the last newline.
std::string sh(const std::string& command);

// What the recording command `name` does from now on, once it has recorded its call.
void command_does(const std::string& name, const std::string& script);

// Waits for a condition, and gives up only after far longer than anything should take.
bool eventually(const std::function<bool()>& condition);

// Runs a command that detaches a monitor, and returns the monitor's process id.
pid_t detach(const std::string& command);

pid_t probe_child_of(pid_t monitor);
pid_t quelm_serv_pid();

// Waits for the end of a monitor, or of a probe child that has outlived it, and returns its exit
// status: 128 plus the number of a signal that killed it, -1 if it does not end.
int exit_status(pid_t pid);

// Whether the process has ended, reaped or not.
bool has_ended(pid_t pid);

// Waits until a request lies unread in a socket of the frozen `daemon`. `on` is a command to look
// under, for another node's.
bool request_waits_for(const std::string& daemon, const std::string& on = "");

// ---- The monitor with the scripted DBMS module

struct scripted_run {
    lines script{};  // see scripted_dbms.cpp
    std::string mode = "-m";
    std::string host = "localhost";
    std::string numbers = "10 0 60 60";  // cycle, connect cycle, time-out, restart delay
    std::string environment{};           // assignments, and perhaps a command to run under
    std::string instance = "ORA1";
    std::string program = "scripted_fmon";  // on the test clock; or "scripted_fmon_real_time"
};

// An environment in which no thread can be had, because its stack would fit no address space.
constexpr const char* without_threads = "prlimit --stack=$((1 << 60))";

// Starts it with the files "actions" and "db.log".
pid_t start(const scripted_run& run);

// Sends SIGTERM and expects the monitor and its probe child to end well.
void stop(pid_t monitor);

// Clears the story, runs the monitor to the end of its script, and stops it.
void play(const scripted_run& run);

// ---- The story: the journal's lines in short form
//
//   2080 db_evaluate: restarting DBMS service     a message
//   UPDATE_DBMS_STATUS ORA1 FAULTED 3113          a call to quelm_serv
//   clxadm [-r] [-s] [oracle]                     a recorded command
//   connect at 10                                 a call to the scripted module, and its time
//
// In the cluster each begins with its node's name.

// The lines so far that begin with one of `fronts`; all of them without any.
lines story(const lines& fronts = {});

// Waits for lines that contain the `texts`, in this order, behind the last line waited for.
testing::AssertionResult await(const lines& texts);

// Forgets the lines so far.
void clear_story();

// All that syslog has received, each message as "<priority>ident: text".
lines syslog_messages();
