#pragma once

#include "async/task.h"

#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <type_traits>

namespace velto::testing {

// Runs the event loop until the task ends and gives its result, rethrowing its failure.
// (QCoro's own waitFor swallows failures and then waits for ever.) A task that is not
// done within the limit aborts the test binary: its frame still points into this call.
template <typename T>
T complete(Task<T> &task, int timeoutMs = 20000) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    auto runner = [&]() -> Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                value = co_await task;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    Task<> running = runner();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [] { qFatal("a task did not finish in time"); });
        loop.exec();
    }
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

template <typename T>
T complete(Task<T> &&task, int timeoutMs = 20000) {
    return complete(task, timeoutMs);
}

} // namespace velto::testing
