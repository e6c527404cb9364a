// Scans the input as tnsnames.ora. An alias goes into a login, so it must be one plain word.

#include <cstdlib>
#include <sstream>

#include "fault_progs/oracle/oracle8/tnsnames.h"

extern "C" int LLVMFuzzerTestOneInput(const char* data, std::size_t size) {
    std::istringstream file(std::string(data, size));
    const std::optional<std::string> alias = find_tns_alias(file, "orahost", "ORA1");
    if (alias && alias->find_first_of(" \t\n#=)") != std::string::npos) {
        std::abort();
    }
    return 0;
}
