#pragma once

namespace veltrix {

// Decides which program on this PC syncs TallyPrime. Held from the first
// successful tryAcquire() until release().
class ConnectorLock {
public:
    virtual ~ConnectorLock() = default;
    // True when this program holds the lock, false when another one does.
    // Throws ApiException, naming the lock file, when the file cannot be used
    // at all: then nobody may sync from this program until it can.
    virtual bool tryAcquire() = 0;
    virtual void release() = 0;
};

} // namespace veltrix
