// The sandbox's syslog daemon: prints every message sent to /dev/log, as it came, on a line.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main() {
    const sockaddr_un address = {.sun_family = AF_UNIX, .sun_path = "/dev/log"};
    const int log = socket(AF_UNIX, SOCK_DGRAM, 0);
    umask(0);  // the probe child logs as the database's owner
    if (bind(log, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror(address.sun_path);
        return EXIT_FAILURE;
    }
    std::vector<char> message(1 << 18);
    for (ssize_t length = 0; (length = recv(log, message.data(), message.size(), 0)) >= 0;) {
        std::printf("%.*s\n", static_cast<int>(length), message.data());
        std::fflush(stdout);
    }
    return EXIT_FAILURE;
}
