// The first half of an on-line probe: has the instance done any work since we last looked?

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "fault_progs/common/dbms_interface.h"
#include "fault_progs/common/globals.h"
#include "fault_progs/common/ha_log.h"
#include "fault_progs/oracle/oracle8/connect.h"
#include "platform/sql_client.h"

namespace {

constexpr std::string_view query = "select statistic# ,name ,value  from V$SYSSTAT s            ";
constexpr std::size_t rows_per_fetch = 240;

// A statistic is watched when its name begins with one of these.
constexpr std::string_view check_values[] = {
    "user commits",
    "user rollbacks",
    "session logical reads",
    "messages sent",
    "messages received",
    "enqueue timeouts",
    "enqueue waits",
    "enqueue deadlocks",
    "enqueue requests",
    "enqueue conversions",
    "enqueue releases",
    "global lock gets (non async)",
    "global lock gets (async)",
    "global lock get time",
    "global lock converts (non async)",
    "global lock converts (async)",
    "global lock convert time",
    "global lock releases (non async)",
    "global lock releases (async)",
    "global lock release time",
    "db block gets",
    "consistent gets",
    "physical reads",
    "physical writes",
    "write requests",
    "summed dirty queue length",
    "db block changes",
    "change write time",
    "consistent changes",
    "redo synch writes",
    "redo synch time",
    "exchange deadlocks",
    "free buffer requested",
    "dirty buffers inspected",
    "free buffer inspected",
    "DBWR make free requests",
    "DBWR free buffers found",
    "DBWR lru scans",
    "DBWR summed scan depth",
    "DBWR buffers scanned",
    "DBWR checkpoints",
    "remote instance undo block writes",
    "remote instance undo header writes",
    "remote instance undo requests",
    "cross instance CR read",
    "calls to kcmgcs",
    "calls to kcmgas",
    "redo entries linearized",
    "redo buffer allocation retries",
    "redo wastage",
    "redo writes",
    "redo blocks written",
    "redo write time",
    "redo log space requests",
    "redo log space wait time",
    "redo ordering marks",
    "hash latch wait gets",
    "background checkpoints started",
    "background checkpoints completed",
    "transaction lock foreground requests",
    "transaction lock foreground wait time",
    "transaction lock background gets",
    "transaction lock background get time",
    "table scans (long tables)",
    "table scan rows gotten",
    "table scan blocks gotten",
    "table fetch by rowid",
    "table fetch continued row",
    "cluster key scans",
    "cluster key scan block gets",
    "sorts (memory)",
    "sorts (disk)",
};
static_assert(std::size(check_values) == 72);

// The last value of each watched statistic, by its whole name: "physical reads" and "physical reads
// direct" must not be compared with each other. It outlives a session, but not the probe child.
std::map<std::string, double> old_values;

struct batch {
    std::array<std::int32_t, rows_per_fetch> numbers{};
    std::array<sql_varchar, rows_per_fetch> names{};
    std::array<double, rows_per_fetch> values{};
};

bool is_watched(std::string_view name) {
    return std::ranges::any_of(check_values,
                               [&](std::string_view front) { return name.starts_with(front); });
}

// Stores the row's value. True when it is watched and has grown, from 0 if it is new to us.
bool note_row(int number, const char* name, double value) {
    if (!is_watched(name)) {
        return false;
    }
    const double increase = value - std::exchange(old_values[name], value);
    if (increase > 0 && debug_mode) {
        hasyslog(LOG_DEBUG, "0540", "dbms_statistics: Data: %3d %-40s %8.0f (Diff: %5.0f)", number,
                 name, std::trunc(value), std::trunc(increase));
    }
    return increase > 0;
}

// Reads the open cursor to its end. False when a fetch has failed.
bool note_all_rows(bool& grown, int& dbms_error) {
    batch rows;
    const sql_array columns[] = {rows.numbers, rows.names, rows.values};
    int counted = 0;
    do {
        sql_fetch(columns);
        if (step_failed("fetching data", dbms_error)) {
            return false;
        }
        const int fetched = sqlca.sqlerrd[2] - std::exchange(counted, sqlca.sqlerrd[2]);
        for (std::size_t row = 0; std::cmp_less(row, fetched); ++row) {
            grown |= note_row(rows.numbers[row], rows.names[row].data(), rows.values[row]);
        }
    } while (sqlca.sqlcode != sql_no_more_rows);
    return true;
}

}  // namespace

bool dbms_statistics(int& /*internal_error*/, int& dbms_error) {
    if (verbose_mode) {
        hasyslog(LOG_INFO, "1520", "dbms_statistics: Starting statistics lookup...");
    }
    bool grown = false;
    sql_open_cursor(query);
    if (step_failed("opening cursor", dbms_error) || !note_all_rows(grown, dbms_error)) {
        return false;
    }
    sql_close_cursor();
    if (sqlca.sqlcode >= 0) {
        sql_commit();
    }
    if (step_failed("closing cursor", dbms_error)) {
        return false;
    }
    if (verbose_mode) {
        hasyslog(LOG_INFO, "1530", "dbms_statistics: Done with statistics check - %d", grown);
    }
    return grown;
}
