/*
 * Shows the licence registry's notices as list rows, reading the registry on every call, so rows
 * added after the view has read the count are not announced.
 */
#include "ui/licenses/licenses_model.h"

#include "ui/licenses/license_registry.h"

namespace velto {

int LicensesModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(LicenseRegistry::notices().size());
}

QVariant LicensesModel::data(const QModelIndex &index, int role) const {
    // Unknown roles and rows out of range give an empty value.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LicenseNotice &notice = LicenseRegistry::notices()[std::size_t(index.row())];
    switch (role) {
    case Packages: return notice.packages;
    case Text: return notice.text;
    case PackagesKey: return notice.packagesKey;
    default: return {};
    }
}

QHash<int, QByteArray> LicensesModel::roleNames() const {
    return {{Packages, "packages"}, {Text, "text"}, {PackagesKey, "packagesKey"}};
}

} // namespace velto
