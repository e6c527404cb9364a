// What a probe finds out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum db_state : std::int32_t {
    DB_DONT_CARE = 0,  // only in the action table: any state, or keep the state
    DB_CONNECTING = 1,
    DB_ON_LINE = 2,
    DB_DISCONNECTING = 3,
};

// The probe record: the monitor's view of the database, and both request and reply on the pipes.
struct db_info {
    enum db_state db_state = DB_CONNECTING;
    std::int32_t dbms_error = 0;      // the positive number of the database's error, or 0
    std::int32_t internal_error = 0;  // 1 when the probe itself failed
    std::int32_t sequence = 0;        // pairs a reply with its request
};
static_assert(sizeof(db_info) == 16, "the record travels as it lies in memory");

// What the monitor sees for itself during one probe, beside the probe child's reply.
struct probe_findings {
    std::optional<std::string_view> died;      // "public_net", "quelm_local" or "quelm_remote"
    std::optional<std::string_view> log_text;  // new in the database's log; lasts one probe
    bool timed_out = false;
};
