#pragma once

#include "api/models.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velto {

// The user's tickets on the support page, in the service's order: the title, the status with
// the last message, and whether the team has answered.
class TicketsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the support page's controller")

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, AnsweredRole };

    using QAbstractListModel::QAbstractListModel;

    void reset(std::vector<Ticket> tickets, const QString &language);
    const std::vector<Ticket> &tickets() const { return tickets_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Ticket> tickets_;
    QString language_;
};

// The messages of one ticket, top to bottom. A reload that only adds messages adds rows, so
// the conversation keeps its place when a reply arrives.
class MessagesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the ticket page's controller")

public:
    enum Role { TextRole = Qt::UserRole + 1, FromTeamRole };

    using QAbstractListModel::QAbstractListModel;

    void update(std::vector<TicketMessage> messages, const QString &language);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<TicketMessage> messages_;
    QString language_;
};

} // namespace velto
