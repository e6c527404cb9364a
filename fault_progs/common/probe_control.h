// When to probe: the grid of slots on the wall clock, and the connect cycle.
#pragma once

#include <string>

// Starts the grid now, with a slot every `cycle_seconds`. After `cycle_count` on-line probes in a
// row the next one disconnects; 0 means never. False when either number makes no sense.
bool set_probe_cycle(int cycle_seconds, int cycle_count);

// Seconds until the next slot, or 0 when it is due.
int delay_until_next_probe();

// Sends the heartbeat, or ends the monitor if that fails, and moves on to the first slot after
// now. True when the connect cycle wants this probe to disconnect.
bool start_probe(const std::string& instance, bool on_line);
