#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace velto {

// The third-party components the app ships, with their licences, for the licences page.
class LicensesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role { Packages = Qt::UserRole + 1, Text, PackagesKey };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace velto
