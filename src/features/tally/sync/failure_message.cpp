/*
 * Rethrows the captured exception to sort it by type: a TallyException gives its own message,
 * anything else is converted through ApiException::from.
 */
#include "features/tally/sync/failure_message.h"

#include "core/api_exception.h"
#include "features/tally/gateway/tally_exception.h"

namespace veltrix {

std::string failureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TallyException &tally) {
        return tally.message();
    } catch (...) {
        return ApiException::from(std::current_exception()).message();
    }
}

} // namespace veltrix
