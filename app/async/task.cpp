/*
 * Starts a task that nobody awaits and passes any std::exception it throws, with its label, to a
 * replaceable handler that logs by default.
 */
#include "async/task.h"

#include <QtGlobal>

#include <exception>

namespace velto {
namespace {

void logFailure(const char *what, const char *message) {
    qCritical("%s failed: %s", what, message);
}

UnhandledFailureHandler currentHandler = &logFailure;

} // namespace

UnhandledFailureHandler setUnhandledFailureHandler(UnhandledFailureHandler handler) {
    UnhandledFailureHandler previous = currentHandler;
    // A null handler restores the logger, so currentHandler is never null.
    currentHandler = handler ? handler : &logFailure;
    return previous;
}

void startDetached(Task<> task, const char *what) {
    task.then([] {}, [what](const std::exception &e) { currentHandler(what, e.what()); });
}

} // namespace velto
