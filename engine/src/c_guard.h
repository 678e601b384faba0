#pragma once

// Nothing thrown may cross the C interface: a failure becomes the function's
// null result.
template <typename Result, typename Body>
Result guarded(Result onFailure, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}
