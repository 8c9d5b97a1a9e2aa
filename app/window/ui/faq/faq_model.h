#pragma once

#include "api/models.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velto {

// The questions and answers of the FAQ page, in the service's order.
class FaqModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page's controller")

public:
    enum Role { TitleRole = Qt::UserRole + 1, ContentRole };

    using QAbstractListModel::QAbstractListModel;

    void reset(std::vector<FaqItem> items);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<FaqItem> items_;
};

} // namespace velto
