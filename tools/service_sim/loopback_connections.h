#pragma once

// cpp-httplib gives a handler no access to its socket. To drop a connection the way a
// crashed or restarted service would (no status line at all), or to notice that a
// client gave up on a hanging request, the socket is found among the process's
// descriptors by its two loopback ports. Only shutdown() and poll() are used on it:
// the library still owns and closes the descriptor.
namespace veltrix::service_sim {

// The accepted connection whose local port is `localPort` and whose peer port is
// `remotePort`; -1 when there is none.
int findConnection(int localPort, int remotePort);

// Shuts that connection down (both directions). True when one was found.
bool dropConnection(int localPort, int remotePort);

// Shuts down every accepted connection on `localPort` (used when stopping, so that idle
// keep-alive connections do not hold the server's workers).
void dropAllConnections(int localPort);

// True when the peer of connection `fd` has closed its end.
bool peerHasClosed(int fd);

} // namespace veltrix::service_sim
