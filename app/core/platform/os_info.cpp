/*
 * Reports the build's platform name, fixed at compile time, and the running system's version text.
 */
#include "platform/os_info.h"

#include <QSysInfo>

namespace velto {

QString deviceOs() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

QString osVersion() { return QSysInfo::prettyProductName(); }

} // namespace velto
