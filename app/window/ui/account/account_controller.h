#pragma once

#include "ui/page_controller.h"

#include <QtQml/qqmlregistration.h>

namespace velto {

// The account page: balance, rank, e-mail, the subscription's freeze, promo codes, documents,
// language, sign-out, the deletion request and the update notice. The promo result is the
// message line; every other outcome is a passing notice.
class AccountController : public PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    Q_PROPERTY(QString tenureText READ tenureText NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool emailVerified READ emailVerified NOTIFY changed)
    Q_PROPERTY(bool canLinkEmail READ canLinkEmail NOTIFY changed)
    Q_PROPERTY(bool hasSubscription READ hasSubscription NOTIFY changed)
    Q_PROPERTY(bool freezeVisible READ freezeVisible NOTIFY changed)
    Q_PROPERTY(bool frozen READ frozen NOTIFY changed)
    Q_PROPERTY(QString freezeTitle READ freezeTitle NOTIFY changed)
    Q_PROPERTY(QString freezeText READ freezeText NOTIFY changed)
    Q_PROPERTY(QString freezeButton READ freezeButton NOTIFY changed)
    Q_PROPERTY(QString freezeQuestion READ freezeQuestion NOTIFY changed)
    Q_PROPERTY(QString freezeExplanation READ freezeExplanation NOTIFY changed)
    Q_PROPERTY(QString updateText READ updateText NOTIFY changed)
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(bool promoBusy READ promoBusy NOTIFY busyChanged)
    Q_PROPERTY(bool confirmBusy READ confirmBusy NOTIFY busyChanged)
    Q_PROPERTY(bool freezeBusy READ freezeBusy NOTIFY busyChanged)

public:
    using PageController::PageController;

    QString balanceText() const;
    QString tenureText() const;
    QString email() const;
    bool emailVerified() const;
    bool canLinkEmail() const;
    bool hasSubscription() const;
    bool freezeVisible() const;
    bool frozen() const;
    QString freezeTitle() const;
    QString freezeText() const;
    // Empty when the tile only explains why freezing is not possible.
    QString freezeButton() const;
    QString freezeQuestion() const;
    QString freezeExplanation() const;
    QString updateText() const;
    QString language() const;
    bool promoBusy() const { return isBusy(QStringLiteral("promo")); }
    bool confirmBusy() const { return isBusy(QStringLiteral("confirm")); }
    bool freezeBusy() const { return isBusy(QStringLiteral("freeze")); }

    Q_INVOKABLE void refresh();
    // Activates the code typed; spaces alone send nothing.
    Q_INVOKABLE void activatePromo(const QString &code);
    Q_INVOKABLE void confirmEmail();
    // Freezes (once the user said yes) or unfreezes, whichever the subscription needs now.
    Q_INVOKABLE void toggleFreeze();
    Q_INVOKABLE void requestDeletion();
    Q_INVOKABLE void setLanguage(const QString &code);
    Q_INVOKABLE void logout();
    Q_INVOKABLE void openPrivacy() const;
    Q_INVOKABLE void openTerms() const;
    Q_INVOKABLE void openUpdate() const;

signals:
    // The promo code was accepted: the field is emptied.
    void promoAccepted();
    void signedOut();

private:
    Task<> runPromo(QString code);
    Task<> runConfirmEmail(QString address);
    Task<> runFreeze();
    Task<> runDeletion();
    Task<> runLogout();
};

} // namespace velto
