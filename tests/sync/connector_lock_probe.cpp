// A second program on the same PC: tries the connector lock in FOLDER once and
// prints "acquired", "busy" or "unusable: " and the reason.
#include "features/tally/sync/connector_lock_io.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: connector_lock_probe FOLDER\n");
        return 2;
    }
    auto lock = veltrix::createConnectorLock(veltrix::kConnectorLockName, argv[1]);
    try {
        std::puts(lock->tryAcquire() ? "acquired" : "busy");
    } catch (const std::exception &e) {
        std::printf("unusable: %s\n", e.what());
    }
    return 0;
}
