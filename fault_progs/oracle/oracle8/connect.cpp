// The Oracle module's start-up, its session with the instance, and the instance's restart.

#include "fault_progs/oracle/oracle8/connect.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "fault_progs/common/dbms_interface.h"
#include "fault_progs/common/globals.h"
#include "fault_progs/common/ha_log.h"
#include "fault_progs/common/ha_utils.h"
#include "fault_progs/common/quelm_mon.h"
#include "fault_progs/common/shell.h"
#include "fault_progs/common/signals.h"
#include "fault_progs/oracle/oracle8/tnsnames.h"
#include "platform/sql_client.h"

const char* const dbms_service = "oracle";
const char* const dbms_usage = "";

namespace {

constexpr int max_error_characters = 1023;

std::string oracle_sid;
std::string oracle_user;  // the whole login, password included
std::optional<std::string> ha_logical_host;
uid_t oracle_owner = 0;
gid_t oracle_group = 1;

// Counts this process's attempts to connect.
unsigned dbms_session_id = 0;

// Replacing the entry is not enough: /proc/PID/environ shows the bytes the process started with.
void hide_login_in_environment() {
    constexpr std::string_view prefix = "DB_LOGIN=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The loop does not stop at the first match, so duplicate entries are wiped too. Of
        // DB_LOGIN=u/secret, the 8 bytes behind the 9 of the prefix are zeroed, and the terminator
        // stays.
        if (const std::string_view text = *entry; text.starts_with(prefix)) {
            explicit_bzero(*entry + prefix.size(), text.size() - prefix.size());
        }
    }
    // This has to follow the wipe, because afterwards environ no longer leads to the original
    // bytes.
    unsetenv("DB_LOGIN");
    setenv("DB_LOGIN", "xxx", 1);
}

void learn_login() {
    // The copy must be taken before the wipe, which zeroes the value in place.
    const std::optional<std::string> login = environment("DB_LOGIN");
    oracle_user = login.value_or("/");
    if (login) {
        hide_login_in_environment();
    } else {
        hasyslog(LOG_NOTICE, "2510",
                 "Environment variable DB_LOGIN not set, using default value /");
    }
}

void learn_owner() {
    const std::optional<std::string> home = environment("ORACLE_HOME");
    struct stat status {};
    // The owner of the server binary is the user that become_owner turns into. Without ORACLE_HOME
    // or the binary, both ids keep their initial values.
    if (home && stat((*home + "/bin/oracle").c_str(), &status) == 0) {
        oracle_owner = status.st_uid;
        oracle_group = status.st_gid;
    }
}

// Root's supplementary groups would otherwise stay with the process. Only root can change them.
bool take_owner_groups() {
    if (geteuid() != 0) {
        return true;
    }
    const passwd* account = getpwuid(oracle_owner);
    // An owner id without an account entry has no name to look up groups by, so the list shrinks
    // to the one group.
    return (account != nullptr ? initgroups(account->pw_name, oracle_group)
                               : setgroups(1, &oracle_group)) == 0;
}

bool become_owner() {
    // The groups go first: once the user id is dropped, the process may no longer change them.
    if (!take_owner_groups() || setgid(oracle_group) != 0) {
        hasyslog(LOG_ERR, "4560", "Cannot setgid(%d): %m", oracle_group);
        return false;
    }
    hasyslog(LOG_DEBUG, "4570", "Set group id to dba group (%d)", oracle_group);

    // From root, setuid replaces the real, effective and saved ids, so there is no way back.
    // dbms_connect tests the real id, so later connects skip this function.
    if (setuid(oracle_owner) != 0) {
        hasyslog(LOG_ERR, "4580", "Cannot setuid(%d): %m", oracle_owner);
        return false;
    }
    hasyslog(LOG_DEBUG, "4590", "Set user id to oracle owner (%d)", oracle_owner);

    if (chdir("/var/opt/oracle") != 0) {
        hasyslog(LOG_ERR, "4600", "Cannot change directory to /var/opt/oracle: %m");
        return false;
    }
    hasyslog(LOG_DEBUG, "4610", "Changed directory to /var/opt/oracle");
    return true;
}

// The file is read afresh every time, so that an edit counts from the next connect.
std::optional<std::string> get_tns_service(const std::string& host) {
    std::ifstream file("/var/opt/oracle/tnsnames.ora");
    if (!file) {
        hasyslog(LOG_ERR, "4510", "cannot open tnsnames.ora file");
        return std::nullopt;
    }
    std::optional<std::string> tns_service = find_tns_alias(file, host, oracle_sid);
    if (!tns_service) {
        hasyslog(LOG_ERR, "4520", "cannot find the SQL*Net service for %s\n", oracle_sid.c_str());
    }
    return tns_service;
}

std::string without_password(std::string login) {
    if (const std::size_t slash = login.find('/'); slash != std::string::npos) {
        // Without an @, find gives npos, which min cuts to the length. scott/tiger@db has its
        // slash at 5 and its end at 11 and becomes scott@db; / and /@db hold no password and stay
        // as they are.
        const std::size_t end = std::min(login.find('@', slash), login.size());
        if (end > slash + 1) {
            login.erase(slash, end - slash);
        }
    }
    return login;
}

// Without an alias, ORACLE_SID names the instance to the client.
std::string login_for(std::optional<std::string> host) {
    // A local login with a name and password gets no alias. Only / goes through the logical host,
    // if HA_LOGICALHOST gives one: with the alias prod it becomes /@prod.
    if (!host && oracle_user == "/") {
        host = ha_logical_host;
    }
    std::string login = oracle_user;
    if (host) {
        if (const std::optional<std::string> alias = get_tns_service(*host)) {
            login += "@" + *alias;
        }
        hasyslog(LOG_DEBUG, "0510", "connect string is %s", without_password(login).c_str());
    }
    return login;
}

}  // namespace

// Fills the settings that dbms_connect and ha_db_restart read, so it has to run before them.
// Surplus arguments end the process, since usage does not return.
bool db_main(const char* program, const std::string& instance, std::span<char* const> arguments) {
    if (!arguments.empty()) {
        usage(program, "too many parameters");
    }
    oracle_sid = instance;
    learn_login();
    setenv("ORACLE_SID", oracle_sid.c_str(), 1);
    ha_logical_host = environment("HA_LOGICALHOST");
    learn_owner();

    if (chdir("/var/opt/QVTRkdor") != 0) {
        hasyslog(LOG_ERR, "4540", "Cannot change directory to /var/opt/QVTRkdor: %m");
        return false;
    }
    hasyslog(LOG_DEBUG, "4550", "Changed directory to /var/opt/QVTRkdor");
    return true;
}

int dbms_err_msg(const char* step) {
    hasyslog(LOG_NOTICE, "2520", "DBMS Error: %s: %.*s", step, max_error_characters,
             sqlglm().c_str());
    // Error codes are negative in sqlca: -1017 comes back as 1017.
    return -sqlca.sqlcode;
}

bool step_failed(const char* step, int& dbms_error) {
    // Positive codes are no failure; note_all_rows relies on that when it tests for
    // sql_no_more_rows after this call. Without a failure, dbms_error is left alone.
    if (sqlca.sqlcode >= 0) {
        return false;
    }
    dbms_error = dbms_err_msg(step);
    return true;
}

bool dbms_connect(const std::optional<std::string>& host, int& internal_error, int& dbms_error) {
    if (!host && getuid() != oracle_owner && !become_owner()) {
        internal_error = 1;  // or the reply would read as a successful connect
        return false;
    }
    ++dbms_session_id;
    const std::string login = login_for(host);
    hasyslog(LOG_DEBUG, "0520", "connecting to database... '%s' #%u", oracle_sid.c_str(),
             dbms_session_id);

    // The client may start a server process and wait for it, which our reaper would spoil.
    if (std::signal(SIGCHLD, SIG_DFL) == SIG_ERR) {
        hasyslog(LOG_ERR, "0540", "signal() failed: %m");
    }
    sql_connect(login);
    // The handler goes back in before the result is tested, so a failed connect does not leave the
    // default action in place.
    set_signal();
    return !step_failed("connecting to database", dbms_error);
}

bool dbms_disconnect(int& /*internal_error*/, int& dbms_error) {
    hasyslog(LOG_DEBUG, "0530", "disconnecting from database");
    sql_commit_release();
    // A session that is already gone counts as disconnected: step_failed is then skipped, so
    // nothing is logged and dbms_error stays unchanged.
    return sqlca.sqlcode == sql_not_logged_on ||
           !step_failed("disconnecting from database", dbms_error);
}

void ha_db_restart(const std::optional<std::string>& host) {
    if (host) {
        hasyslog(LOG_INFO, "1510", "ha_db_restart ignored - monitor is remote");
        return;
    }
    // With process id 4711 and SID PROD the line is instrevive 4711 'PROD'. The call blocks until
    // the command ends; a missing command (127) or shell (255) is logged as a failure too.
    if (run_command("instrevive " + std::to_string(the_pid) + " " + shell_word(oracle_sid)) != 0) {
        hasyslog(LOG_ERR, "4530", "instrevive %d %s failed", the_pid, oracle_sid.c_str());
    }
}
