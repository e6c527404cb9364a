// One line of the action file: when it applies, and what follows.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "fault_progs/common/db_info.h"
#include "platform/pattern.h"

enum action_type {
    ACTION_NONE = 0,
    ACTION_RESTART = 1,
    ACTION_TAKEOVER = 2,
    ACTION_STOP = 3,
    ACTION_CONFIG = 4,
    ACTION_FMSTART = 5,
};

struct action_entry {
    // The conditions. One that is absent, or DB_DONT_CARE, holds for every probe.
    enum db_state db_state = DB_DONT_CARE;
    std::optional<pattern> dbms_error;    // covers the whole decimal number
    std::optional<pattern> process_died;  // is found in the word naming what died
    std::optional<pattern> log_message;   // is found in the new log text
    std::optional<bool> time_out_flag;
    std::optional<bool> internal_error;

    // The consequences.
    enum db_state new_db_state = DB_DONT_CARE;
    action_type action = ACTION_NONE;
    std::optional<std::string> message;
};

using action_columns = std::array<std::string, 9>;

// A column that does not parse is logged and takes a fallback; it never costs the entry.
action_entry new_action_entry(const action_columns& columns, int line);

bool action_entry_match(const action_entry& entry, const db_info& record,
                        const probe_findings& found);
