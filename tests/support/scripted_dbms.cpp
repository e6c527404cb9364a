// A DBMS module that plays a script: its arguments, one for each call from the probe child.
//
//   ok         succeeds; the statistics show activity
//   idle       succeeds; the statistics show none
//   3113       fails with that error
//   internal   fails with an internal error
//   +170       succeeds and moves the test clock by that many seconds; "+-170" sets it back
//   hang       never returns
//   die        ends the probe child
//
// A shell command after a colon runs first. When the script is used up, the call hangs.
// Each call is written to the journal with the test clock's time.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fault_progs/common/dbms_interface.h"
#include "fault_progs/common/ha_utils.h"
#include "tests/support/test_clock.h"

const char* const dbms_service =
    std::getenv("SCRIPTED_SERVICE") != nullptr ? std::getenv("SCRIPTED_SERVICE") : "oracle";
const char* const dbms_usage = "[step...]";

namespace {

std::span<char* const> script;
std::atomic<std::time_t>& steps_taken = shared_number();

void record(const std::string& line) {
    std::ofstream("/run/sandbox/journal", std::ios::app) << line + "\n";
}

[[noreturn]] void hang() {
    for (;;) {
        pause();
    }
}

bool take_step(const std::string& call, int& internal_error, int& dbms_error) {
    const auto index = static_cast<std::size_t>(steps_taken++);
    if (index >= script.size()) {
        record("end of script at " + std::to_string(test_clock_seconds));
        hang();
    }
    record(call + " at " + std::to_string(test_clock_seconds));

    std::string_view command = script[index];
    const std::string outcome(take_until(command, ":"));
    if (!command.empty()) {
        std::system(std::string(command).c_str());
    }
    if (outcome == "hang") {
        hang();
    } else if (outcome == "die") {
        _exit(EXIT_FAILURE);
    } else if (outcome.starts_with('+')) {
        test_clock_seconds += std::stoll(outcome.substr(1));
    } else if (outcome == "internal") {
        internal_error = 1;
    } else {
        dbms_error = to_int(outcome);
    }
    return outcome != "idle" && dbms_error == 0 && internal_error == 0;
}

}  // namespace

bool db_main(const char* /*program*/, const std::string& /*instance*/,
             std::span<char* const> arguments) {
    script = arguments;
    return true;
}

void ha_db_restart(const std::optional<std::string>& /*host*/) {
    record("restart at " + std::to_string(test_clock_seconds));
}

bool dbms_connect(const std::optional<std::string>& /*host*/, int& internal_error,
                  int& dbms_error) {
    return take_step("connect", internal_error, dbms_error);
}

bool dbms_statistics(int& internal_error, int& dbms_error) {
    return take_step("statistics", internal_error, dbms_error);
}

bool dbms_test_transaction(const std::optional<std::string>& /*host*/, int& internal_error,
                           int& dbms_error) {
    return take_step("transaction", internal_error, dbms_error);
}

bool dbms_disconnect(int& internal_error, int& dbms_error) {
    return take_step("disconnect", internal_error, dbms_error);
}
