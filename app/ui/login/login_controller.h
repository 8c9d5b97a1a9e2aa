#pragma once

#include "async/task.h"
#include "screens/app_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velto {

// The login screen's behaviour: which form shows, the busy flag that disables every button,
// the message line, and the sign-in, registration and reset calls.
class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velto::AppContext *context READ context WRITE setContext NOTIFY contextChanged REQUIRED)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(bool consent MEMBER consent_ NOTIFY changed)
    Q_PROPERTY(QString email MEMBER email_ NOTIFY changed)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY changed)
    Q_PROPERTY(QString invite MEMBER invite_ NOTIFY changed)

public:
    enum class Mode { Start, Login, Register };
    Q_ENUM(Mode)

    explicit LoginController(QObject *parent = nullptr) : QObject(parent) {}

    AppContext *context() const { return context_; }
    void setContext(AppContext *context);
    bool busy() const { return busy_; }
    QString message() const { return message_; }
    Mode mode() const { return mode_; }

    Q_INVOKABLE void setMode(velto::LoginController::Mode mode);
    // Enter in the password field: what the form's main button does.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void telegram();
    Q_INVOKABLE void loginEmail();
    Q_INVOKABLE void registerAccount();
    Q_INVOKABLE void forgot();
    Q_INVOKABLE void openOffer() const;
    Q_INVOKABLE void openPrivacy() const;

    // The operations themselves, awaited by tests; the invokables start them.
    Task<> runLoginEmail();
    Task<> runRegister();
    Task<> runForgot();
    Task<> runTelegram();

signals:
    void contextChanged();
    void changed();

private:
    QString t(QStringView key) const;
    // Busy from start to end; the message line cleared first. What the action lets escape is
    // passed on once the flag is down.
    Task<> run(std::function<Task<>()> action);
    void setMessage(QString message);

    QPointer<AppContext> context_;
    bool busy_ = false;
    QString message_;
    Mode mode_ = Mode::Start;
    bool consent_ = false;
    QString email_, password_, invite_;
};

} // namespace velto
