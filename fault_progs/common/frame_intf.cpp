#include "fault_progs/common/frame_intf.h"

#include "fault_progs/common/ha_log.h"
#include "fault_progs/common/shell.h"

bool request_takeover(const std::string& instance, const std::optional<std::string>& host,
                      const std::string& service) {
    const std::string direction = host ? "-t" : "-g";
    const std::string whichhost = shell_word(service) + "_whichhost " + shell_word(instance);

    // The double quotes keep the shell from splitting or expanding what that command prints.
    const std::string line =
        "clxadm " + direction + " -s " + shell_word(service) + " -l \"$(" + whichhost + ")\" ";
    if (run_command(line) != 0) {
        hasyslog(LOG_ERR, "4170", "takeover request failed!");
        return false;
    }
    return true;
}
