#pragma once

#include "async/task.h"
#include "ui/page_controller.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velto {

// The login screen's behaviour: which form shows, the busy flag that disables every button,
// the message line, and the sign-in, registration and reset calls.
class LoginController : public PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool consent MEMBER consent_ NOTIFY formChanged)
    Q_PROPERTY(QString email MEMBER email_ NOTIFY formChanged)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY formChanged)
    Q_PROPERTY(QString invite MEMBER invite_ NOTIFY formChanged)

public:
    enum class Mode { Start, Login, Register };
    Q_ENUM(Mode)

    explicit LoginController(QObject *parent = nullptr) : PageController(parent) {}

    // One flag for the whole form: a sign-in, a registration or a reset at a time.
    bool busy() const { return isBusy(QStringLiteral("form")); }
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
    void modeChanged();
    void formChanged();

private:
    Mode mode_ = Mode::Start;
    bool consent_ = false;
    QString email_, password_, invite_;
};

} // namespace velto
