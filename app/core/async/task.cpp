#include "async/task.h"
#include "log/log.h"

#include <QtGlobal>

#include <exception>

namespace velto {
namespace {

void logFailure(const char *what, const char *message) { qCCritical(lcTasks, "%s failed: %s", what, message); }

UnhandledFailureHandler currentHandler = &logFailure;

// Owns the task in its own frame, so the task lives until it ends.
Task<> supervise(Task<> task, const char *what) {
    try {
        co_await task;
    } catch (const std::exception &e) {
        currentHandler(what, e.what());
    } catch (...) {
        currentHandler(what, "unknown failure");
    }
}

} // namespace

UnhandledFailureHandler setUnhandledFailureHandler(UnhandledFailureHandler handler) {
    UnhandledFailureHandler previous = currentHandler;
    currentHandler = handler ? handler : &logFailure;
    return previous;
}

void startDetached(Task<> task, const char *what) { supervise(std::move(task), what); }

} // namespace velto
