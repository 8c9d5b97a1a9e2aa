#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velto {

// Deployment settings: compiled-in defaults, each replaced by its VELTO_* environment
// variable when that is set and not empty.
struct Settings {
    QStringList apiBases;    // VELTO_API_BASES, primary first
    QString subHost;         // VELTO_SUB_HOST
    QString subFallbackHost; // VELTO_SUB_FALLBACK_HOST
    QString site;            // VELTO_SITE
    QString statusUrl;       // VELTO_STATUS_URL
    QString statusPage;      // VELTO_STATUS_PAGE
    QString probeUrl;        // VELTO_PROBE_URL
    QString tgHost;          // VELTO_TG_HOST
    QString tgShortHost;     // VELTO_TG_SHORT_HOST
    QString supportBot;      // VELTO_SUPPORT_BOT
    QString caFile;          // VELTO_CA_FILE, empty: system CAs only
    QString dataDir;         // VELTO_DATA_DIR, empty: the platform's folder
    QString coreLib;         // VELTO_CORE_LIB, empty: beside the executable
    QString helper;          // VELTO_HELPER, empty: beside the executable
    QString netdSocket;      // VELTO_NETD_SOCKET, the velto-netd control socket (Linux)

    static Settings compiledDefaults();
    static Settings load(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
};

} // namespace velto
