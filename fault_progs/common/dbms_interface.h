// What the monitor needs of a DBMS module. One module is linked into each executable.
//
// `host` is the database's host in remote mode and none in local mode.
#pragma once

#include <optional>
#include <span>
#include <string>

// The service word, which selects the log file and goes into the cluster commands.
extern const char* const dbms_service;

// The module's own arguments, as the usage message shows them.
extern const char* const dbms_usage;

// These two run in the monitor process.

// Prepares the module, once. `arguments` are the words after dbms_log_file. False means that the
// monitor cannot run; the reason has been logged.
bool db_main(const char* program, const std::string& instance, std::span<char* const> arguments);

// Restarts the instance and returns when that has succeeded or failed.
void ha_db_restart(const std::optional<std::string>& host);

// These four run in the probe child, where they may block for ever and may be cut short by a stop
// signal. Both error fields arrive as 0, and a failure counts only if it is written there.

bool dbms_connect(const std::optional<std::string>& host, int& internal_error, int& dbms_error);

// True when the instance has done work since the previous call.
bool dbms_statistics(int& internal_error, int& dbms_error);

bool dbms_test_transaction(const std::optional<std::string>& host, int& internal_error,
                           int& dbms_error);

bool dbms_disconnect(int& internal_error, int& dbms_error);
