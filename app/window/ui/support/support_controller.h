#pragma once

#include "ui/load_page_controller.h"
#include "ui/support/tickets_model.h"

#include <QtQml/qqmlregistration.h>

namespace velto {

// The support page: the user's tickets, the button that continues an open one or starts a new
// one, and the support bot. Replies seen here clear the home screen's badge, when it opens and
// again when it closes.
class SupportController : public LoadPageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velto::TicketsModel *tickets READ tickets CONSTANT)
    Q_PROPERTY(QString mainLabel READ mainLabel NOTIFY listChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY listChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY listChanged)

public:
    using LoadPageController::LoadPageController;

    TicketsModel *tickets() { return &tickets_; }
    QString mainLabel() const;
    // Loaded: refused lists cannot be continued.
    bool canStart() const { return !loading() && message().isEmpty(); }
    bool empty() const { return canStart() && tickets_.rowCount() == 0; }

    // Continues the first ticket that is not closed, or asks for a new one.
    Q_INVOKABLE void start();
    Q_INVOKABLE void openBot() const;
    // The page is going: replies that arrived while it showed count as seen.
    Q_INVOKABLE void leave();

signals:
    void listChanged();
    void openTicket(qint64 id);
    void newTicket();

protected:
    void contextSet() override;
    Task<> fetch() override;

private:
    TicketsModel tickets_;
};

// The new-ticket sheet: a subject and a first message. The warning line is the message.
class NewTicketController : public PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subject MEMBER subject_ NOTIFY formChanged)
    Q_PROPERTY(QString text MEMBER text_ NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using PageController::PageController;

    bool busy() const { return isBusy(QStringLiteral("send")); }
    Q_INVOKABLE void send();

signals:
    void formChanged();
    void created(qint64 id);

private:
    Task<> runSend(QString subject, QString text);

    QString subject_;
    QString text_;
};

// One ticket's conversation and the reply box. A failed reply keeps the typed text.
class TicketController : public LoadPageController {
    Q_OBJECT
    QML_ELEMENT
    // A number for QML, which has no 64-bit integer property type; ids stay exact below 2^53.
    Q_PROPERTY(double ticketId READ ticketId WRITE setTicketId NOTIFY ticketChanged)
    Q_PROPERTY(velto::MessagesModel *messages READ messages CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY ticketChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY ticketChanged)
    Q_PROPERTY(bool canReply READ canReply NOTIFY ticketChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY busyChanged)

public:
    using LoadPageController::LoadPageController;

    MessagesModel *messages() { return &messages_; }
    double ticketId() const { return double(ticketId_); }
    void setTicketId(double id) {
        ticketId_ = qint64(id);
        emit ticketChanged();
    }
    QString title() const;
    bool loaded() const { return loaded_; }
    bool canReply() const;
    bool sending() const { return isBusy(QStringLiteral("reply")); }

    // Sends the reply; spaces alone send nothing. Ends in replied() or a notice.
    Q_INVOKABLE void reply(const QString &text);

signals:
    void ticketChanged();
    // Sent: the reply box empties.
    void replied();

protected:
    Task<> fetch() override;

private:
    Task<> runReply(QString text);

    qint64 ticketId_ = 0;
    bool loaded_ = false;
    TicketDetail ticket_;
    MessagesModel messages_;
};

} // namespace velto
