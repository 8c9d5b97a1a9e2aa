#pragma once

#include <QString>

namespace velto {

// The per-user application-support folder for company and product "Velto VPN":
// the roaming application-data folder on Windows, the XDG data folder on Linux.
// A non-empty override (VELTO_DATA_DIR) replaces it.
QString appSupportFolder(const QString &override = {});

} // namespace velto
