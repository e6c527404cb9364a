// The message log: syslog, and one file for each service.
//
// The first digit of a message's identifier is its class: 0 debug trace, 1 verbose information,
// 2 notice or recovery event, 4 error. No failure of the log is reported or stops anything.
#pragma once

#include <syslog.h>

#include <string>

// Sets the log up and writes "starting up" with `level` and `id`. Syslog takes informational
// messages only with `verbose`; both outputs take debug messages only with `debug`.
void log_startup(const std::string& program, const std::string& instance,
                 const std::string& logical_host, bool verbose, bool debug, int level,
                 const char* id, const std::string& service);

// Logs one message. "%m" is the text of errno, which the call leaves as it was. Text from outside
// the program goes into an argument, never into the format.
[[gnu::format(printf, 3, 4)]] void hasyslog(int level, const char* id, const char* format, ...);

// Writes an action entry's message to the file, where hasyslog leaves "2050" out. Each of the three
// routine texts is written only once until some other text has been.
void log_action_message(const char* id, const std::string& text);

// Writes "shutting down" and closes the file.
void log_shutdown();
