// The administrator's policy: the action file, read once into a table.
#pragma once

#include <string>
#include <vector>

#include "fault_progs/common/action_entry.h"

// In file order.
using action_list = std::vector<action_entry>;

// False when the file cannot be read to its end or has more than 400 entries. That is logged, and
// so is each line that is skipped for having the wrong number of fields.
bool read_action_file(action_list& actions, const std::string& path);

// The first entry whose conditions all hold, or null.
const action_entry* find_action(const action_list& actions, const db_info& record,
                                const probe_findings& found);
