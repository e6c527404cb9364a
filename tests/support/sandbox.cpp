/*
 * Starts programs from a test that is process 1 of its sandbox, waits for what they do, and reads
 * it back from the journal, the syslog file and the console. Programs that detach become children
 * of the test, so eventually() reaps them while it polls and keeps their statuses for
 * exit_status(). Journal lines are gathered in short form, and await() moves a position through
 * them from which later waits continue. Sandbox::SetUp() has to come first, because it enters the
 * directory in which relative names such as "actions" are looked up.
 */
#include "tests/support/sandbox.h"

#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr auto patience = 120s;
constexpr std::size_t journal_lines_shown = 300;
const std::string home = "/run/sandbox/";

std::map<pid_t, int> exit_statuses;
lines story_lines;
std::size_t story_position = 0;
std::streamoff journal_offset = 0;

void reap_orphans() {
    int status = 0;
    for (pid_t pid = 0; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
        exit_statuses[pid] = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
}

pid_t spawn_shell(std::string command) {
    std::string name = "sh";
    std::string flag = "-c";
    char* words[] = {name.data(), flag.data(), command.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, words, environ), 0);
    // The kernel may hand out a process id again, and an old status under it would end the wait
    // for this shell at once.
    exit_statuses.erase(pid);
    return pid;
}

struct process_status {
    std::string name;
    // Stays 'X', with parent 0, when the process has no /proc entry; has_ended() counts that as
    // ended.
    char state = 'X';
    pid_t parent = 0;
};

process_status status_of(pid_t pid) {
    process_status status;
    std::istringstream(read_text("/proc/" + std::to_string(pid) + "/stat")) >> pid >> status.name >>
        status.state >> status.parent;
    return status;
}

std::set<pid_t> children_of(pid_t parent) {
    std::set<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto pid = static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), {}, 10));
        if (pid > 0 && status_of(pid).parent == parent) {
            children.insert(pid);
        }
    }
    return children;
}

lines split_lines(const std::string& text) {
    lines result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

// Takes a line apart by position: "x ID[node-1.a.2080]: y: z" becomes "node-1 2080 z". A tag that
// does not start with "node-" is left out.
std::string short_form(std::string line) {
    if (const auto open = line.find(" ID["), close = line.find("]: ");
        open < close && close != std::string::npos) {
        const std::string tag = line.substr(open + 4, line.find('.', open) - open - 4);
        return (tag.starts_with("node-") ? tag + " " : "") + line.substr(close - 4, 4) +
               line.substr(line.find(": ", close + 3) + 1);
    }
    const std::string daemon = " quelm_serv:";
    if (const auto at = line.find(daemon); at != std::string::npos) {
        line.erase(at, daemon.size());
    }
    return line.starts_with("sandbox ") ? line.substr(line.find(' ') + 1) : line;
}

void read_new_lines() {
    std::ifstream journal(home + "journal");
    journal.seekg(journal_offset);
    // Reaching the end of the file inside a line means that its newline is not written yet. The
    // offset then stays before the line, and the next call reads it whole.
    for (std::string line; std::getline(journal, line) && !journal.eof();) {
        journal_offset += std::ssize(line) + 1;
        story_lines.push_back(short_form(line));
    }
}

// A message's level follows from the first digit of its identifier, with these exceptions.
std::set<int> levels_of(const std::string& id) {
    const std::map<std::string, std::set<int>> levels = {
        {"0", {LOG_DEBUG}},
        {"1", {LOG_INFO}},
        {"2", {LOG_NOTICE}},
        {"4", {LOG_ERR}},
        {"0013", {LOG_NOTICE}},
        {"2010", {LOG_ERR}},
        {"2060", {LOG_ERR}},
        {"2080", {LOG_ERR}},
        {"2090", {LOG_ERR}},
        {"2100", {LOG_ERR}},
        {"2110", {LOG_ERR}},
        {"2120", {LOG_ERR}},
        {"4550", {LOG_DEBUG}},
        {"4570", {LOG_DEBUG}},
        {"4590", {LOG_DEBUG}},
        {"4610", {LOG_DEBUG}},
        {"2050", {LOG_ERR, LOG_NOTICE}},
    };
    // The whole identifier wins over its first digit: 2080 has to be an error, while 2081 falls
    // back to "2", a notice. A first digit without an entry throws.
    return levels.at(levels.contains(id) ? id : id.substr(0, 1));
}

void check_levels() {
    for (const std::string& line : split_lines(read_text(home + "syslog"))) {
        const auto close = line.find("]: ");
        if (line.find(" ID[") < close && close != std::string::npos) {
            // The line starts with "<priority>", and stoi stops at the ">". From <11> LOG_PRI
            // keeps 3, which is LOG_ERR.
            const int level = LOG_PRI(std::stoi(line.substr(1)));
            ASSERT_TRUE(levels_of(line.substr(close - 4, 4)).contains(level)) << line;
        }
    }
}

}  // namespace

void Sandbox::SetUp() {
    ASSERT_EQ(testing::UnitTest::GetInstance()->test_to_run_count(), 1)
        << "Each test needs a fresh sandbox: use ctest, or select one with --gtest_filter.";
    std::filesystem::current_path(home);

    // libtirpc loses a few bytes each time it looks a server up.
    write_text("known_leaks", "leak:libtirpc.so\n");
    setenv("LSAN_OPTIONS", ("print_suppressions=0:suppressions=" + home + "known_leaks").c_str(),
           1);
}

void Sandbox::TearDown() {
    // The console is the standard error of every monitor and probe child.
    const std::string console = read_text("/dev/console");
    EXPECT_THAT(console, Not(testing::AnyOf(HasSubstr("Sanitizer"), HasSubstr("runtime error"))));
    check_levels();
    if (HasFailure()) {
        const lines journal = split_lines(read_text(home + "journal"));
        std::cout << "---- console\n" << console << "---- the journal's end\n";
        for (auto line = journal.size() - std::min(journal.size(), journal_lines_shown);
             line < journal.size(); ++line) {
            std::cout << journal[line].substr(0, 300) << '\n';
        }
    }
}

void Node::SetUp() {
    ASSERT_NO_FATAL_FAILURE(Sandbox::SetUp());
    sh("node && mkdir bin && touch db.log actions");
    for (const char* name : {"linkprobe", "instcheck", "instrevive", "quelm_call", "clxadm",
                             "oracle_cfgswitch", "oracle_whichhost"}) {
        command_does(name, "");
    }
    command_does("oracle_whichhost", "echo orahost");
    setenv("PATH", (home + "bin:" + std::getenv("PATH")).c_str(), 1);
    setenv("DBMS_SERV_KEY", "42", 1);
    setenv("DBMS_SERV_PID", "1", 1);
}

// A file that cannot be opened reads as empty text, which status_of() relies on for processes that
// are gone.
std::string read_text(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text) {
    EXPECT_TRUE(std::ofstream(path) << text) << path;
}

void append_text(const std::string& path, const std::string& text) {
    EXPECT_TRUE(std::ofstream(path, std::ios::app) << text) << path;
}

void write_actions(const lines& rules) {
    std::string text;
    for (const std::string& rule : rules) {
        text += rule + "\n";
    }
    std::ranges::replace(text, '|', '\t');
    write_text(home + "actions", text);
}

// Output goes to a numbered file, and the wait is for the shell alone. A daemon that the command
// leaves behind may keep the file open without holding up the return, as it would with a pipe read
// to its end.
std::string sh(const std::string& command) {
    static int count = 0;
    const std::string file = home + "output." + std::to_string(++count);
    const int status = exit_status(spawn_shell("exec >" + file + " 2>&1; " + command));
    std::string output = read_text(file);
    EXPECT_EQ(status, 0) << command << '\n' << output;
    if (output.ends_with('\n')) {
        output.pop_back();
    }
    return output;
}

void command_does(const std::string& name, const std::string& script) {
    // Renamed into place, because a monitor may be running the old one.
    const std::string path = home + "bin/" + name;
    // The generated script records first and acts afterwards: "clxadm -r oracle" appends the line
    // "clxadm [-r] [oracle]", so the call is in the journal before its effect shows.
    write_text(path + ".new", "#!/bin/sh\nline=" + name +
                                  "\nfor word; do line=\"$line [$word]\"; done\n"
                                  "printf '%s\\n' \"$line\" >>$SANDBOX/journal\n" +
                                  script + "\n");
    std::filesystem::permissions(path + ".new", std::filesystem::perms::all);
    std::filesystem::rename(path + ".new", path);
}

bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (; std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(2ms)) {
        // Reaping comes before the check, so that a condition on `exit_statuses` sees processes
        // that have just ended. A condition may itself call sh(), since the nested wait files what
        // it reaps in the same map.
        reap_orphans();
        if (condition()) {
            return true;
        }
    }
    return false;
}

pid_t detach(const std::string& command) {
    // Nothing else is reaped meanwhile, so even a monitor that has already ended is still there.
    const pid_t invoker = spawn_shell("exec env " + command);
    int status = -1;
    waitpid(invoker, &status, 0);
    EXPECT_EQ(status, 0) << command;

    const std::set<pid_t> orphans = children_of(1);
    // Daemons started earlier have lower ids: with invoker 40 and orphans 12, 41 and 57 this picks
    // 41. It depends on process ids not having wrapped round.
    const auto monitor = orphans.upper_bound(invoker);
    if (monitor == orphans.end()) {
        throw std::runtime_error("nothing has detached: " + command);
    }
    return *monitor;
}

pid_t probe_child_of(pid_t monitor) {
    // Between its fork and its exec a command has the monitor's name too, but is younger.
    for (const pid_t child : children_of(monitor)) {
        if (status_of(child).name == status_of(monitor).name && !has_ended(child)) {
            return child;
        }
    }
    throw std::runtime_error("the monitor has no probe child");
}

pid_t quelm_serv_pid() {
    return std::stoi(read_text("/run/quelm_serv.pid"));
}

int exit_status(pid_t pid) {
    return eventually([&] { return exit_statuses.contains(pid); }) ? exit_statuses[pid] : -1;
}

bool has_ended(pid_t pid) {
    const char state = status_of(pid).state;
    return state == 'Z' || state == 'X';
}

bool request_waits_for(const std::string& daemon, const std::string& on) {
    // Column 3 of ss is Recv-Q: bytes received but not read, or for a listening TCP socket the
    // connections not yet accepted. Only ss runs under `on`; awk filters here.
    return eventually(
        [&] { return sh(on + " ss -Htuanp | awk '$3 > 0'").find(daemon) != std::string::npos; });
}

pid_t start(const scripted_run& run) {
    // `numbers` and `environment` stay unquoted so that the shell splits them into words. The
    // instance and the steps are quoted, as a step may hold a shell command with spaces.
    std::string command = run.environment + " " + run.program + " " + run.mode + " " + run.host +
                          " " + shell_word(run.instance) + " " + run.numbers + " actions db.log";
    for (const std::string& step : run.script) {
        command += " " + shell_word(step);
    }
    return detach(command);
}

void stop(pid_t monitor) {
    // Has to be looked up before the signal: once the monitor is gone, its child belongs to
    // process 1 and cannot be found through it. That adoption is also what lets exit_status() reap
    // the child.
    const pid_t child = probe_child_of(monitor);
    kill(monitor, SIGTERM);
    EXPECT_EQ(exit_status(monitor), 0);
    EXPECT_EQ(exit_status(child), 0);
}

void play(const scripted_run& run) {
    clear_story();
    const pid_t monitor = start(run);
    // The scripted module records this line when its steps run out and then hangs, so the probe
    // child is still there for stop().
    ASSERT_TRUE(await({"end of script"}));
    stop(monitor);
}

lines story(const lines& fronts) {
    read_new_lines();
    lines result;
    std::ranges::copy_if(story_lines, std::back_inserter(result), [&](const std::string& line) {
        return fronts.empty() || std::ranges::any_of(fronts, [&](const std::string& front) {
                   return line.starts_with(front);
               });
    });
    return result;
}

testing::AssertionResult await(const lines& texts) {
    for (const std::string& text : texts) {
        const bool found = eventually([&] {
            read_new_lines();
            while (story_position < story_lines.size()) {
                // The position moves on even when the line matches, so one line cannot satisfy two
                // texts. After a failure all lines read so far are used up.
                if (story_lines[story_position++].find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
        if (!found) {
            return testing::AssertionFailure() << "never saw: " << text;
        }
    }
    return testing::AssertionSuccess();
}

void clear_story() {
    // Reads first, so that lines already in the journal are dropped too, not just those gathered.
    read_new_lines();
    story_lines.clear();
    story_position = 0;
}

lines syslog_messages() {
    // The socket keeps order, so all earlier messages have been written once this one has.
    static int count = 0;
    // The full stop keeps "mark 1." from being found in "mark 12.".
    const std::string mark = "mark " + std::to_string(++count) + ".";
    sh("logger " + mark);
    EXPECT_TRUE(eventually([&] { return read_text(home + "syslog").find(mark) != mark.npos; }));

    lines messages;
    for (const std::string& line : split_lines(read_text(home + "syslog"))) {
        if (const auto ident = line.find("ID["); ident != std::string::npos) {
            // Cuts out what stands between the priority and the identifier: "<11>t h ID[a.2080]:
            // b" becomes "<11>ID[a.2080]: b".
            messages.push_back(line.substr(0, line.find('>') + 1) + line.substr(ident));
        }
    }
    return messages;
}
