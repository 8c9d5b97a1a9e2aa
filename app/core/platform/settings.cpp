/*
 * Builds the deployment settings. It starts from the compiled defaults, and each trimmed,
 * non-empty VELTO_* variable then replaces its field; the API base list is split on commas.
 */
#include "platform/settings.h"

#include "platform/settings_defaults.h"

namespace velto {
namespace {

QStringList splitBases(const QString &text) {
    QStringList bases;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        QString base = part.trimmed();
        while (base.endsWith(u'/')) base.chop(1);
        if (!base.isEmpty()) bases << base;
    }
    return bases;
}

// A variable that is unset, empty or only whitespace leaves the field as it was; a set one is
// stored trimmed.
void override(QString &field, const QProcessEnvironment &env, const char *name) {
    QString value = env.value(QString::fromLatin1(name)).trimmed();
    if (!value.isEmpty()) field = value;
}

} // namespace

Settings Settings::compiledDefaults() {
    Settings s;
    s.apiBases = splitBases(QStringLiteral(VELTO_DEFAULT_API_BASES));
    s.subHost = QStringLiteral(VELTO_DEFAULT_SUB_HOST);
    s.subFallbackHost = QStringLiteral(VELTO_DEFAULT_SUB_FALLBACK_HOST);
    s.site = QStringLiteral(VELTO_DEFAULT_SITE);
    s.statusUrl = QStringLiteral(VELTO_DEFAULT_STATUS_URL);
    s.statusPage = QStringLiteral(VELTO_DEFAULT_STATUS_PAGE);
    s.probeUrl = QStringLiteral(VELTO_DEFAULT_PROBE_URL);
    s.tgHost = QStringLiteral(VELTO_DEFAULT_TG_HOST);
    s.tgShortHost = QStringLiteral(VELTO_DEFAULT_TG_SHORT_HOST);
    s.supportBot = QStringLiteral(VELTO_DEFAULT_SUPPORT_BOT);
    s.netdSocket = QStringLiteral("/run/velto/netd.sock");
    return s;
}

Settings Settings::load(const QProcessEnvironment &env) {
    Settings s = compiledDefaults();
    // Only a list with at least one usable base replaces the defaults, so VELTO_API_BASES=","
    // keeps the compiled list.
    if (QStringList bases = splitBases(env.value(QStringLiteral("VELTO_API_BASES"))); !bases.isEmpty()) {
        s.apiBases = bases;
    }
    override(s.subHost, env, "VELTO_SUB_HOST");
    override(s.subFallbackHost, env, "VELTO_SUB_FALLBACK_HOST");
    override(s.site, env, "VELTO_SITE");
    override(s.statusUrl, env, "VELTO_STATUS_URL");
    override(s.statusPage, env, "VELTO_STATUS_PAGE");
    override(s.probeUrl, env, "VELTO_PROBE_URL");
    override(s.tgHost, env, "VELTO_TG_HOST");
    override(s.tgShortHost, env, "VELTO_TG_SHORT_HOST");
    override(s.supportBot, env, "VELTO_SUPPORT_BOT");
    // caFile, dataDir, coreLib and helper get no compiled default, so they stay empty unless their
    // variable is set.
    override(s.caFile, env, "VELTO_CA_FILE");
    override(s.dataDir, env, "VELTO_DATA_DIR");
    override(s.coreLib, env, "VELTO_CORE_LIB");
    override(s.helper, env, "VELTO_HELPER");
    override(s.netdSocket, env, "VELTO_NETD_SOCKET");
    return s;
}

} // namespace velto
