#pragma once

#include "api/models.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace velto {

// The devices bound to the subscription, as the devices page lists them: this device marked
// and not removable.
class DevicesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page's controller")

public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, SymbolRole, HwidRole, RemovableRole };

    using QAbstractListModel::QAbstractListModel;

    // The icon for a device's texts: the first platform keyword they contain, case ignored.
    static QString icon(const QString &text);
    // The model, unless it is empty or "Unknown"; then the platform.
    static QString name(const Device &device);
    // 05.03.2026 09:07 in local time; empty without a time.
    static QString date(const std::optional<QDateTime> &time);

    void reset(std::vector<Device> devices, QString thisDevice, QString thisDeviceText);
    const std::vector<Device> &devices() const { return devices_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Device> devices_;
    QString thisDevice_;
    QString thisDeviceText_;
};

} // namespace velto
