#pragma once

// cpp-httplib gives a handler no access to its socket. To drop a connection the way a
// crashed or restarted service would (no status line at all), the socket is found
// among the process's descriptors by its two loopback ports and shut down; the
// library then fails its write and closes the descriptor itself.
namespace veltrix::service_sim {

// Shuts down the accepted connection whose local port is `localPort` and whose peer
// port is `remotePort`. True when one was found.
bool dropConnection(int localPort, int remotePort);

// Shuts down every accepted connection on `localPort` (used when stopping, so that idle
// keep-alive connections do not hold the server's workers).
void dropAllConnections(int localPort);

} // namespace veltrix::service_sim
