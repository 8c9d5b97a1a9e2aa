/*
 * The shared base of page controllers. setContext ties the controller to the application state's
 * change signal. Texts and failure messages are looked up in the state's language. runReporting
 * runs one named action at a time, holding its busy flag, and turns an account refusal into either
 * the message line or a notice. A QPointer to the controller is taken before every await, so that
 * nothing is touched once the page has been destroyed.
 */
#include "ui/page_controller.h"

#include "format/failure_text.h"
#include "log/log.h"

namespace velto {

void PageController::setContext(AppContext *context) {
    if (context_ == context) return;
    // Drops the old state's connection so that a replaced context no longer drives changed, and so
    // that setting a context again never connects twice.
    if (context_) disconnect(&context_->state(), nullptr, this, nullptr);
    context_ = context;
    if (context_) connect(&context_->state(), &AppState::changed, this, &PageController::changed);
    emit contextChanged();
    // contextSet runs only for a non-null context and only after contextChanged; changed is
    // emitted even when the context is cleared.
    if (context_) contextSet();
    emit changed();
}

QString PageController::t(QStringView key) const { return S::of(state() ? state()->language() : QString()).t(key); }

void PageController::setMessage(QString message) {
    if (message_ == message) return;
    message_ = std::move(message);
    emit messageChanged();
}

QString PageController::textOf(const ApiException &failure) const {
    return failureText(failure, S::of(state() ? state()->language() : QString()));
}

PageController::Describe PageController::codeTexts(std::string_view prefix) const {
    return [this, prefix = std::string(prefix)](const ApiException &failure) {
        return failureText(failure, S::of(state() ? state()->language() : QString()), prefix);
    };
}

Task<bool> PageController::run(QString name, std::function<Task<>()> action, Describe describe) {
    return runReporting(Report::Message, std::move(name), std::move(action), std::move(describe));
}

Task<bool> PageController::runNoticed(QString name, std::function<Task<>()> action, Describe describe) {
    return runReporting(Report::Notice, std::move(name), std::move(action), std::move(describe));
}

std::function<Task<>()> PageController::unreadableRefused(std::function<Task<>()> action) const {
    return [action = std::move(action), self = QPointer<const PageController>(this)]() -> Task<> {
        try {
            co_await action();
        } catch (const ApiException &) {
            throw;
        } catch (const std::exception &failure) {
            qCWarning(lcUi, "unreadable answer: %s", failure.what());
            // If the controller has gone by now, the refusal carries an empty text instead of the
            // "load_failed" one.
            throw ApiException(0, self ? self->t(u"load_failed") : QString());
        }
    };
}

Task<bool> PageController::runReporting(Report report, QString name, std::function<Task<>()> action,
                                        Describe describe) {
    // A second start of a running action returns false without running it, which the caller cannot
    // tell apart from a failure.
    if (busy_.contains(name)) co_return false;
    QPointer<PageController> self(this);
    busy_.insert(name);
    if (report == Report::Message) setMessage({});
    emit busyChanged();
    // Any exception other than a refusal is held until the busy flag is down, so a throwing action
    // cannot leave its flag up.
    std::exception_ptr escaped;
    QString refusal;
    bool refused = false;
    try {
        co_await action();
    } catch (const ApiException &failure) {
        refused = true;
        // describe and codeTexts both read this controller's state, so they are called only while
        // it still exists.
        if (self) refusal = describe ? describe(failure) : codeTexts({})(failure);
    } catch (...) {
        escaped = std::current_exception();
    }
    if (self) {
        busy_.remove(name);
        if (refused && report == Report::Message) setMessage(refusal);
        if (refused && report == Report::Notice) emit notice(refusal);
        emit busyChanged();
    }
    if (escaped) std::rethrow_exception(escaped);
    co_return !refused;
}

} // namespace velto
