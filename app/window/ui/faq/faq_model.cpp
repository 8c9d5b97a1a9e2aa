/*
 * Exposes the FAQ items to a list view as title and content roles. reset() replaces the whole list
 * at once.
 */
#include "ui/faq/faq_model.h"

namespace velto {

void FaqModel::reset(std::vector<FaqItem> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int FaqModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant FaqModel::data(const QModelIndex &index, int role) const {
    // Invalid or out-of-range rows and unknown roles give an empty value.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FaqItem &item = items_[size_t(index.row())];
    switch (role) {
    case TitleRole: return item.title;
    case ContentRole: return item.content;
    }
    return {};
}

QHash<int, QByteArray> FaqModel::roleNames() const { return {{TitleRole, "title"}, {ContentRole, "content"}}; }

} // namespace velto
