/*
 * Resolves the per-user data folder: a non-empty override wins after cleaning; otherwise the
 * platform's base folder plus the fixed company and product subfolders.
 */
#include "platform/app_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace velto {

QString appSupportFolder(const QString &override) {
    if (!override.isEmpty()) return QDir::cleanPath(override);
#if defined(Q_OS_WIN)
    const QString base = qEnvironmentVariable("APPDATA");
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return QDir::cleanPath(base + QStringLiteral("/Velto VPN/Velto VPN"));
}

} // namespace velto
