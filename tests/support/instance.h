// Tests with the real monitor and the sandbox's database.
#pragma once

#include "tests/support/sandbox.h"

// A node on which the instance runs, and that has the address of orahost.
class Instance : public Node {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Node::SetUp());
        sh("ip address add 192.0.2.10/32 dev lo && instance create && instance start && "
           "instance publish");
        login = sh("cat login");
    }

    // Runs statements as the administrator.
    static std::string sql(const std::string& text) {
        return sh("instance sql " + shell_word(text));
    }

    static int sessions() {
        return std::stoi(sql("select count(*) from pg_stat_activity where usename = 'monitor'"));
    }

    static void end_sessions() {
        sql("select pg_terminate_backend(pid, 60000) from pg_stat_activity "
            "where usename = 'monitor'");
    }

    // Clears the story and starts a monitor with the settings below.
    pid_t start_monitor(const std::string& mode, const std::string& environment = "") const {
        clear_story();
        return detach("DB_LOGIN=" + login + " ORACLE_HOME=$SANDBOX/oracle " + environment + " " +
                      program + " " + mode + " orahost ORA1 " + numbers + " " + shell_word(policy) +
                      " $SANDBOX/oracle/alert.log");
    }

    std::string login;
    std::string program = "tessik_fmon";
    std::string numbers = "1 3 60 0";  // cycle, connect cycle, time-out, restart delay
    std::string policy = SOURCE_DIR "/examples/oracle8.actions";
};
