/*
 * Finds this process's own connections by their ports, then shuts them down or asks whether the
 * peer has gone. One scan over the open descriptors serves both the search for a single connection
 * and the sweep over a whole port; the callback decides whether it goes on. A descriptor returned
 * by findConnection is only borrowed, so it is good only as long as its owner keeps it open.
 */
#include "loopback_connections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <functional>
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
        if (end != entry->d_name && *end == '\0')
            fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    return fds;
}

// Calls `found` for each connected socket on `localPort` (with `remotePort` >= 0 only
// that one) until it returns false.
void forEachConnection(int localPort, int remotePort, const std::function<bool(int)> &found)
{
    // The list is complete before the first callback runs, so a callback cannot disturb the
    // directory reading.
    for (int fd : openDescriptors()) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 || portOf(local) != localPort)
            continue;
        sockaddr_storage peer{};
        length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue; // the listening socket
        if (remotePort >= 0 && portOf(peer) != remotePort)
            continue;
        if (!found(fd))
            return;
    }
}

} // namespace

int findConnection(int localPort, int remotePort)
{
    int result = -1;
    forEachConnection(localPort, remotePort, [&](int fd) {
        result = fd;
        // False ends the scan at the first match.
        return false;
    });
    return result;
}

bool dropConnection(int localPort, int remotePort)
{
    const int fd = findConnection(localPort, remotePort);
    // The test for -1 comes first, so shutdown is never called without a connection.
    return fd >= 0 && shutdown(fd, SHUT_RDWR) == 0;
}

void dropAllConnections(int localPort)
{
    forEachConnection(localPort, -1, [](int fd) {
        shutdown(fd, SHUT_RDWR);
        // True keeps the scan going even when one shutdown fails.
        return true;
    });
}

bool peerHasClosed(int fd)
{
    pollfd p{};
    p.fd = fd;
    p.events = POLLRDHUP;
    // The zero timeout makes this a check that returns at once. POLLHUP and POLLERR are reported
    // without being asked for, so a reset connection counts as closed too.
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace veltrix::service_sim
