// The wall clock, in whole seconds.
#pragma once

#include <ctime>

std::time_t wall_time();

// A stop signal ends the process here.
void sleep_seconds(int seconds);
