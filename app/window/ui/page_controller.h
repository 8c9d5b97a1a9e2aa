#pragma once

#include "api/api_exception.h"
#include "async/task.h"
#include "l10n/strings.h"
#include "ui/app_context.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace velto {

// What every page's or sheet's controller repeats: the context its page hands it, its texts in
// the user's language, the message line, one busy flag per action, and running an action whose
// account failure becomes the message, with nothing touched once the page has gone.
class PageController : public QObject {
    Q_OBJECT
    Q_PROPERTY(velto::AppContext *context READ context WRITE setContext NOTIFY contextChanged REQUIRED)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    explicit PageController(QObject *parent = nullptr) : QObject(parent) {}

    AppContext *context() const { return context_; }
    void setContext(AppContext *context);
    QString message() const { return message_; }
    bool isBusy(const QString &action) const { return busy_.contains(action); }

signals:
    void contextChanged();
    // The application state changed: anything the page shows from it may have.
    void changed();
    void messageChanged();
    void busyChanged();
    // A short passing message for the snack bar.
    void notice(const QString &text);

protected:
    AppState *state() const { return context_ ? &context_->state() : nullptr; }
    QString t(QStringView key) const;
    // An account failure in the page's language: the service's words, or the client's own failure.
    QString textOf(const ApiException &failure) const;
    void setMessage(QString message);
    // Called once the page has handed over its context.
    virtual void contextSet() {}

    // The message line's text for an account failure; empty: failureText without code keys.
    using Describe = std::function<QString(const ApiException &)>;
    // failureText with the texts of "<prefix><code>".
    Describe codeTexts(std::string_view prefix) const;

    // Runs `action` with the busy flag of `name` up and the message line cleared. An account
    // failure becomes the message (by `describe`); what else escapes is passed on once the flag
    // is down. Nothing is touched if the page went meanwhile. True when the action ended
    // without a failure. An action that is busy already is not started again.
    Task<bool> run(QString name, std::function<Task<>()> action, Describe describe = {});
    // The same, for an action whose outcome is a passing notice: the message line is left as it
    // is and an account failure becomes a notice instead.
    Task<bool> runNoticed(QString name, std::function<Task<>()> action, Describe describe = {});
    // `action`, where an answer that cannot be read (or any other failure than a refusal)
    // becomes a refusal with the "load_failed" text: it fails as a refusal does, not silently.
    std::function<Task<>()> unreadableRefused(std::function<Task<>()> action) const;

private:
    enum class Report { Message, Notice };
    Task<bool> runReporting(Report report, QString name, std::function<Task<>()> action, Describe describe);

    QPointer<AppContext> context_;
    QString message_;
    QSet<QString> busy_;
};

} // namespace velto
