/*
 * Builds a plain-text diagnostics report. It opens with the version, the system and the UTC
 * creation time. Titled sections follow for settings, the app state and two log tails, each line
 * indented two spaces. The whole text is passed through redactSecrets before it is returned.
 */
#include "diagnostics/diagnostics_report.h"

#include "format/format.h"
#include "log/redaction.h"
#include "platform/os_info.h"

#include <QDateTime>
#include <QStringList>

namespace velto {
namespace {

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// Unset is its own state: on wherever velto-netd answers.
QString killSwitchNote(const DesktopPrefs &prefs) {
    // An unset choice is reported as the default note instead of as yes or no.
    return prefs.killSwitch ? yesNo(*prefs.killSwitch) : QStringLiteral("default (on with velto-netd)");
}

QString orNone(const QString &value) { return value.isEmpty() ? QStringLiteral("(none)") : value; }

void section(QStringList &out, const QString &title, const QStringList &lines) {
    // Every section starts with a blank line, then its title and a colon.
    out << QString() << title + u':';
    // A section with no lines still prints, marked "(nothing)".
    if (lines.isEmpty()) out << QStringLiteral("  (nothing)");
    for (const QString &line : lines) out << QStringLiteral("  ") + line;
}

} // namespace

namespace {

// " (system-wide)", " (SOCKS only, 127.0.0.1:10900)"; nothing for the proxy core's own tunnel.
QString modeNote(const AppState &state) {
    const auto mode = state.connection().connectionMode();
    // Always formatted in English, whatever the user's language. An absent mode, or a mode that
    // formats to empty text, adds no suffix.
    const QString text = mode ? format::connectionMode(*mode, S::of(QStringLiteral("en"))) : QString();
    return text.isEmpty() ? QString() : QStringLiteral(" (") + text + u')';
}

} // namespace

QString DiagnosticsReport::text() const {
    // The version comes from the VELTO_APP_VERSION macro set at build time.
    QStringList out{
        QStringLiteral("Velto VPN diagnostics"),
        QStringLiteral("version: ") + QStringLiteral(VELTO_APP_VERSION),
        QStringLiteral("system: %1, %2").arg(deviceOs(), osVersion()),
        QStringLiteral("made: ") + QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
    };
    // Empty paths print "(none)". The kill switch, LAN and SOCKS lines read the desktop
    // preferences held in the state, not the settings.
    section(out, QStringLiteral("settings"),
            {QStringLiteral("api: ") + settings_.apiBases.join(QStringLiteral(", ")),
             QStringLiteral("subscription hosts: %1, %2").arg(settings_.subHost, settings_.subFallbackHost),
             QStringLiteral("site: ") + settings_.site, QStringLiteral("status feed: ") + settings_.statusUrl,
             QStringLiteral("check URL: ") + settings_.probeUrl, QStringLiteral("CA file: ") + orNone(settings_.caFile),
             QStringLiteral("core library: ") + orNone(settings_.coreLib),
             QStringLiteral("helper: ") + orNone(settings_.helper),
             QStringLiteral("velto-netd socket: ") + orNone(settings_.netdSocket),
             QStringLiteral("SOCKS fallback: ") + yesNo(state_.prefs().desktop.socksFallback),
             QStringLiteral("kill switch: ") + killSwitchNote(state_.prefs().desktop),
             QStringLiteral("allow local network: ") + yesNo(state_.prefs().desktop.allowLan),
             QStringLiteral("language: ") + state_.language(),
             QStringLiteral("auto-connect: ") + yesNo(state_.autoConnect()),
             QStringLiteral("ad blocking: ") + yesNo(state_.adblock())});
    // Held by reference for the location line below. With no location chosen it prints "(none)".
    const auto &location = state_.connection().location();
    // On the connection line, section(u'.', 1) drops the state's text up to its first dot and
    // keeps the rest. The mode note is then appended.
    section(
        out, QStringLiteral("state"),
        {QStringLiteral("signed in: ") + yesNo(state_.loggedIn()),
         QStringLiteral("offline: ") + yesNo(state_.offline()),
         QStringLiteral("location: ") +
             (location ? location->name + QStringLiteral(" (") + format::kindName(location->kind) + u')'
                       : QStringLiteral("(none)")),
         QStringLiteral("connection: ") + toString(state_.connection().vpnState()).section(u'.', 1) + modeNote(state_),
         QStringLiteral("internet blocked: ") + yesNo(state_.connection().internetBlocked()),
         QStringLiteral("last error: ") + orNone(state_.errorText())});
    // With no log attached, the list is empty and the section shows "(nothing)".
    section(out, QStringLiteral("log, last %1 lines").arg(kLogLines),
            log_ ? log_->lastLines(kLogLines) : QStringList());
    // Asks lastLines for kHelperLines lines, passing " velto.helper: " as its second argument.
    // With no log, this section is also empty.
    section(out, QStringLiteral("AmneziaWG helper, last output"),
            log_ ? log_->lastLines(kHelperLines, QStringLiteral(" velto.helper: ")) : QStringList());
    // Hidden once more as a whole: the state's error texts never passed through the log.
    return redactSecrets(out.join(u'\n') + u'\n');
}

} // namespace velto
