#pragma once

#include "ui/page_controller.h"

#include <QtQml/qqmlregistration.h>

namespace velto {

// The link e-mail sheet: an address and a new password for an account made through Telegram.
// The warning line is the message; a link that took ends in linked() with the text to show.
class LinkEmailController : public PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER email_ NOTIFY formChanged)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using PageController::PageController;

    bool busy() const { return isBusy(QStringLiteral("link")); }
    Q_INVOKABLE void send();

signals:
    void formChanged();
    void linked(const QString &text);

private:
    Task<> runSend(QString email, QString password);

    QString email_;
    QString password_;
};

} // namespace velto
