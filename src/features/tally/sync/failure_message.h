#pragma once

// The one place where a failure of a sync step becomes the sentence the user
// reads (and the service records): TallyPrime's failures speak for themselves,
// everything else is read as the service's.

#include <exception>
#include <string>

namespace veltrix {

std::string failureMessage(std::exception_ptr error);

} // namespace veltrix
