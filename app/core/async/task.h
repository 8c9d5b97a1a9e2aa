#pragma once

#include <QCoro/QCoroTask>

namespace velto {

// Beware: QCoro 0.8 moves from an lvalue handed to co_return, even a member or a map entry
// (its return_value(U&&) calls std::move). Return locals, temporaries or explicit copies.
template <typename T = void>
using Task = QCoro::Task<T>;

// Runs a task whose caller does not wait for it. A failure is never lost: it goes to
// the one handler of unhandled failures, which logs it.
void startDetached(Task<> task, const char *what);

// The handler of unhandled failures; tests replace it to see what escaped.
using UnhandledFailureHandler = void (*)(const char *what, const char *message);
UnhandledFailureHandler setUnhandledFailureHandler(UnhandledFailureHandler handler);

} // namespace velto
