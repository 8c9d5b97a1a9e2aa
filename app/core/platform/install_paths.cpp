/*
 * Finds a file the program ships with: a configured path wins, then a file beside the executable,
 * then the package's library folder, else the path beside the executable.
 */
#include "platform/install_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace velto {

PartFolders installedPartFolders() {
    return {QCoreApplication::applicationDirPath(), QStringLiteral(VELTO_PACKAGE_LIB_DIR)};
}

QString locatePart(const QString &configured, const QString &name, const PartFolders &folders) {
    if (!configured.isEmpty()) return configured;
    const QString beside = QDir(folders.besideExe).filePath(name);
    if (QFileInfo::exists(beside)) return beside;
    const QString installed = QDir(folders.libDir).filePath(name);
    // With an empty libDir, filePath would give the bare name, relative to the working folder, so
    // that case is skipped instead of probed.
    if (!folders.libDir.isEmpty() && QFileInfo::exists(installed)) return installed;
    return beside;
}

} // namespace velto
