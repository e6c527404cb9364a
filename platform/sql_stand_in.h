// All that is needed only where PostgreSQL stands in for Oracle.
#pragma once

#include <string>
#include <string_view>

// `statement` as the server that calls itself `dbms_name` can take it.
std::string statement_for(std::string_view dbms_name, std::string_view statement);

// The SQLSTATE that the common table knows for this diagnostic, where the stand-in has one of its
// own or uses one for several things. Any other comes back as it is.
std::string_view common_sqlstate(std::string_view sqlstate, std::string_view text);
