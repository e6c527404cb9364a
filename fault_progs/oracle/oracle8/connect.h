// What the Oracle module's files share.
#pragma once

// For use right after a failed statement: logs `step` with the client's error text, and returns the
// error's positive number.
int dbms_err_msg(const char* step);

// Whether the last statement has failed. If so, that is logged and its number is in `dbms_error`.
bool step_failed(const char* step, int& dbms_error);
