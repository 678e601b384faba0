#pragma once

#include "engine_log.h"

#include <exception>

// Nothing thrown may cross the C interface: a failure becomes the function's
// null result, and what was thrown is logged.
template <typename Result, typename Body>
Result guarded(Result onFailure, Body &&body) noexcept
{
    try {
        return body();
    } catch (const std::exception &error) {
        qCWarning(lcEngine) << "Engine call failed:" << error.what();
        return onFailure;
    } catch (...) {
        qCWarning(lcEngine) << "Engine call failed with an unknown error";
        return onFailure;
    }
}
