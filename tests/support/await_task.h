#pragma once

// QCoro 0.8's waitFor never returns when the awaited task throws (its helper
// coroutine swallows the exception and never quits the loop). runTask waits on
// the event loop the same way and rethrows the task's failure.

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace veltrix::test {

template <typename T>
T runTask(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr &error) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (...) {
                error = std::current_exception();
            }
        }(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr &error, std::optional<T> &value) -> QCoro::Task<void> {
            try {
                value.emplace(co_await std::move(inner));
            } catch (...) {
                error = std::current_exception();
            }
        }(std::move(task), failure, result));
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace veltrix::test
