#pragma once

namespace veltrix {

// Decides which program on this PC syncs TallyPrime. Held from the first
// successful tryAcquire() until release().
class ConnectorLock {
public:
    virtual ~ConnectorLock() = default;
    virtual bool tryAcquire() = 0;
    virtual void release() = 0;
};

} // namespace veltrix
