/*
 * Cuts live connections of this process, which it finds by port number. Both entry points go
 * through one scan: list the open descriptors, keep the sockets on the local port that have a
 * peer, narrow them by the peer's port if one is given, and shut them down. No state is kept
 * between calls, so a call acts on the descriptors open at that moment.
 */
#include "connection_drop.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <vector>

namespace veltrix::service_sim {

namespace {

int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

std::vector<int> openDescriptors()
{
    std::vector<int> fds;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return fds;
    while (const dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // The entries "." and ".." hold no digits, so they fail here.
        if (end != entry->d_name && *end == '\0')
            fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    return fds;
}

// Shuts down connected sockets on `localPort`; with `remotePort` >= 0 only that one.
int shutDown(int localPort, int remotePort)
{
    int dropped = 0;
    for (int fd : openDescriptors()) {
        sockaddr_storage local {};
        socklen_t length = sizeof local;
        // Descriptors that are not sockets fail getsockname and are passed over.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 || portOf(local) != localPort)
            continue;
        sockaddr_storage peer {};
        length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue; // the listening socket
        if (remotePort >= 0 && portOf(peer) != remotePort)
            continue;
        if (shutdown(fd, SHUT_RDWR) == 0)
            ++dropped;
    }
    return dropped;
}

} // namespace

// The pair of ports picks out one client among those sharing the local port.
bool dropConnection(int localPort, int remotePort)
{
    return shutDown(localPort, remotePort) > 0;
}

void dropAllConnections(int localPort)
{
    shutDown(localPort, -1);
}

} // namespace veltrix::service_sim
