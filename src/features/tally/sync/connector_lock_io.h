#pragma once

#include "features/tally/sync/connector_lock.h"

#include <memory>
#include <string>

namespace veltrix {

// The lock file every connector on this PC shares, the makers' billing app included.
inline constexpr const char *kConnectorLockName = "billing-veltrix.lock";

// An exclusive, non-blocking OS lock on the whole file `name` in the system's
// temporary folder (`folder` overrides the folder, for tests). The file is made
// open to every account of the PC, opened read-only when it may not be written,
// and never through a link; when it cannot be opened, tryAcquire throws.
std::unique_ptr<ConnectorLock> createConnectorLock(const std::string &name = kConnectorLockName,
                                                   const std::string &folder = {});

} // namespace veltrix
