#pragma once

#include <QString>

namespace velto {

// Where the program's parts are looked for: beside the executable (a build folder, a Windows
// install) and the package's library folder (/usr/lib/velto-vpn when installed on Linux).
struct PartFolders {
    QString besideExe;
    QString libDir;
};

// The running executable's folder and the package's library folder.
PartFolders installedPartFolders();

// The path of the part `name`: `configured` when it is set (VELTO_HELPER, VELTO_CORE_LIB), else
// the first existing of `name` beside the executable and in the library folder. When neither
// exists it is the path beside the executable, so that the failure names a place to put it.
QString locatePart(const QString &configured, const QString &name, const PartFolders &folders = installedPartFolders());

} // namespace velto
