// A second program on the same PC: tries the connector lock in FOLDER once and
// prints "acquired" or "busy".
#include "features/tally/sync/connector_lock_io.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: connector_lock_probe FOLDER\n");
        return 2;
    }
    auto lock = veltrix::createConnectorLock(veltrix::kConnectorLockName, argv[1]);
    std::puts(lock->tryAcquire() ? "acquired" : "busy");
    return 0;
}
