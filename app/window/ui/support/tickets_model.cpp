/*
 * Two Qt list models feed QML views: one holds the user's tickets, the other the messages of one
 * ticket, and each keeps the language its texts are translated into. TicketsModel::reset replaces
 * every row. MessagesModel::update appends rows when the new list only extends the old one, and
 * resets otherwise. Both answer data() by row and role, and they translate a ticket status or a
 * media-only message when it is read, not when it is stored.
 */
#include "ui/support/tickets_model.h"

#include "l10n/strings.h"

#include <algorithm>

namespace velto {

void TicketsModel::reset(std::vector<Ticket> tickets, const QString &language) {
    beginResetModel();
    tickets_ = std::move(tickets);
    language_ = language;
    endResetModel();
}

// This is a flat list, so only the invisible root has rows and any valid parent reports zero.
int TicketsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(tickets_.size()); }

QVariant TicketsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Ticket &t = tickets_[std::size_t(index.row())];
    switch (role) {
    case IdRole: return QVariant::fromValue(qint64(t.id));
    case TitleRole: return t.title;
    case SubtitleRole: {
        // A status the app does not know reads as its composed key.
        QString line = S::of(language_).t(QStringLiteral("ticket_") + t.status);
        if (t.lastMessage) line += QStringLiteral(" · ") + t.lastMessage->text;
        return line;
    }
    case AnsweredRole: return t.status == QStringLiteral("answered");
    default: return {};
    }
}

QHash<int, QByteArray> TicketsModel::roleNames() const {
    return {{IdRole, "ticketId"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {AnsweredRole, "answered"}};
}

void MessagesModel::update(std::vector<TicketMessage> messages, const QString &language) {
    // A change of language forces a reset, because rows already shown could translate differently.
    const bool sameLanguage = language == language_;
    // The old list must be an unchanged prefix of the new one, compared on id, text, sender and
    // media flag. The size check runs first, so std::equal never reads past the new list. With 3
    // old messages and 5 new ones whose first 3 match, rows 3 to 4 are inserted.
    const bool extends = sameLanguage && messages.size() >= messages_.size() &&
                         std::equal(messages_.begin(), messages_.end(), messages.begin(),
                                    [](const TicketMessage &a, const TicketMessage &b) {
                                        return a.id == b.id && a.text == b.text && a.fromAdmin == b.fromAdmin &&
                                               a.hasMedia == b.hasMedia;
                                    });
    if (!extends) {
        beginResetModel();
        messages_ = std::move(messages);
        language_ = language;
        endResetModel();
        return;
    }
    // An identical list sends no signal, so the views keep their state.
    if (messages.size() == messages_.size()) return;
    beginInsertRows({}, int(messages_.size()), int(messages.size()) - 1);
    messages_ = std::move(messages);
    endInsertRows();
}

int MessagesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(messages_.size()); }

QVariant MessagesModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TicketMessage &m = messages_[std::size_t(index.row())];
    switch (role) {
    // A message with no text but with media shows a translated placeholder instead of an empty
    // line.
    case TextRole: return m.text.isEmpty() && m.hasMedia ? S::of(language_).t(u"support_media") : m.text;
    case FromTeamRole: return m.fromAdmin;
    default: return {};
    }
}

QHash<int, QByteArray> MessagesModel::roleNames() const { return {{TextRole, "text"}, {FromTeamRole, "fromTeam"}}; }

} // namespace velto
