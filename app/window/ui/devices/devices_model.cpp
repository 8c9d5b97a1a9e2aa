/*
 * Holds the devices for a list view and builds each row's title, subtitle, icon and removability
 * when asked. reset() swaps the whole list, this device's id and its label inside one model reset,
 * so views reread every row.
 */
#include "ui/devices/devices_model.h"

#include "format/format.h"

#include <QStringList>

#include <utility>

namespace velto {

QString DevicesModel::icon(const QString &text) {
    // The first keyword in this order wins: "Android TV" matches android before tv, and "iPad"
    // text that also names a Mac gets phone.
    static const std::pair<const char *, const char *> kinds[] = {
        {"android", "android"}, {"ios", "phone"},       {"iphone", "phone"},   {"ipad", "phone"},
        {"mac", "laptop"},      {"windows", "desktop"}, {"linux", "computer"}, {"tv", "tv"},
    };
    const QString lower = text.toLower();
    for (const auto &[keyword, symbol] : kinds)
        if (lower.contains(QLatin1String(keyword))) return QString::fromLatin1(symbol);
    // Texts with no keyword get the generic icon.
    return QStringLiteral("devices");
}

QString DevicesModel::name(const Device &device) {
    return device.deviceModel.isEmpty() || device.deviceModel == QLatin1String("Unknown") ? device.platform
                                                                                          : device.deviceModel;
}

QString DevicesModel::date(const std::optional<QDateTime> &time) { return time ? format::dateTime(*time) : QString(); }

void DevicesModel::reset(std::vector<Device> devices, QString thisDevice, QString thisDeviceText) {
    beginResetModel();
    devices_ = std::move(devices);
    thisDevice_ = std::move(thisDevice);
    thisDeviceText_ = std::move(thisDeviceText);
    endResetModel();
}

int DevicesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(devices_.size()); }

QVariant DevicesModel::data(const QModelIndex &index, int role) const {
    // Rows outside the list, and roles not handled below, give an empty value.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Device &d = devices_[size_t(index.row())];
    // An empty id for this device marks no row, so every row then stays removable.
    const bool isThis = !thisDevice_.isEmpty() && d.hwid == thisDevice_;
    switch (role) {
    case TitleRole: return isThis ? name(d) + QStringLiteral(" (") + thisDeviceText_ + QLatin1Char(')') : name(d);
    case SubtitleRole: {
        QStringList parts{d.platform, date(d.createdAt)};
        // Empty parts drop out: a device without a date shows only its platform, with no
        // separator.
        parts.removeAll(QString());
        return parts.join(QStringLiteral(" · "));
    }
    // Platform and model are searched together for the icon keyword.
    case SymbolRole: return icon(d.platform + QLatin1Char(' ') + d.deviceModel);
    case HwidRole: return d.hwid;
    case RemovableRole: return !isThis;
    }
    return {};
}

QHash<int, QByteArray> DevicesModel::roleNames() const {
    return {{TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {SymbolRole, "symbol"},
            {HwidRole, "hwid"},
            {RemovableRole, "removable"}};
}

} // namespace velto
