#include "commands.h"

#include "api/api_exception.h"
#include "diagnostics/diagnostics_report.h"
#include "format/failure_text.h"
#include "format/format.h"
#include "interrupts.h"
#include "json/json.h"
#include "platform/app_folders.h"
#include "terminal.h"
#include "vpn/latency/latency_prober.h"

#include <QCoro/QCoroSignal>
#include <QTextStream>

#include <cstdio>

namespace velto::cli {
namespace {

void out(const QString &line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void err(const QString &line) {
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

QString stateName(VpnState state) { return toString(state).section(u'.', 1); }

std::string utf8(const QString &text) { return text.toStdString(); }

Json optionalNumber(const std::optional<double> &value) { return value ? Json(*value) : Json(nullptr); }

// The command line speaks English: a decimal point.
QString gb(double value) { return format::gigabytes(value, QStringLiteral("en")); }

QString onOff(bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); }

QString probeLine(const CheckResult &probe) {
    QString line = QStringLiteral("probe: %1/3").arg(probe.okCount);
    if (probe.avgMs) line += QStringLiteral(", %1 ms").arg(*probe.avgMs);
    return line;
}

// How the current location connects now: a name for --json and a line for people. The
// window's tunnel, if any, belongs to another process; this is the way this one would go.
struct ModeReport {
    QString name;
    QString text;
};

Task<std::optional<ModeReport>> currentMode(AppServices &services) {
    const std::optional<Location> &location = services.state().connection().location();
    if (!location) co_return std::nullopt;
    const EngineRouter::Route route = co_await services.router().route(location->engineConfig());
    const S english = S::of(QStringLiteral("en"));
    if (route.failure) co_return ModeReport{QStringLiteral("unavailable"), failureText(*route.failure, english)};
    switch (route.mode.tunnel) {
    case TunnelMode::Core: break;
    case TunnelMode::SystemWide:
        co_return ModeReport{QStringLiteral("system-wide"),
                             format::connectionMode(route.mode, english) + " (velto-netd)"};
    case TunnelMode::Socks: co_return ModeReport{QStringLiteral("socks"), format::connectionMode(route.mode, english)};
    }
    co_return ModeReport{QStringLiteral("core"), QStringLiteral("proxy core")};
}

void printStatus(const AppState &state, bool json, const std::optional<ModeReport> &mode) {
    const auto traffic = state.shownTraffic();
    const auto &subscription = state.subscription();
    if (json) {
        Json document = Json::object();
        document["signed_in"] = state.loggedIn();
        document["offline"] = state.offline();
        if (subscription) {
            document["subscription"] = {
                {"active", subscription->isActive},
                {"trial", subscription->isTrial},
                {"days_left", subscription->daysLeft},
                {"tariff", subscription->tariffName ? Json(utf8(*subscription->tariffName)) : Json()}};
        } else {
            document["subscription"] = nullptr;
        }
        document["traffic"] = traffic ? Json{{"used_gb", optionalNumber(traffic->usedGb)},
                                             {"limit_gb", optionalNumber(traffic->limitGb)},
                                             {"unlimited", traffic->unlimited}}
                                      : Json();
        document["location"] = state.connection().location() ? Json(utf8(state.connection().location()->name)) : Json();
        document["vpn"] = utf8(stateName(state.connection().vpnState()));
        document["mode"] = mode ? Json(utf8(mode->name)) : Json();
        document["mode_detail"] = mode ? Json(utf8(mode->text)) : Json();
        document["error"] = state.error() ? Json(utf8(*state.error())) : Json();
        document["kill_switch"] = state.killSwitchShown();
        document["allow_lan"] = state.prefs().desktop.allowLan;
        document["internet_blocked"] = state.connection().internetBlocked();
        out(QString::fromStdString(document.dump(2)));
        return;
    }
    out(QStringLiteral("signed in: ") + (state.loggedIn() ? "yes" : "no"));
    if (subscription) {
        QString line = QStringLiteral("subscription: ") + (subscription->isActive ? "active" : "inactive");
        if (subscription->isActive) line += QStringLiteral(", %1 days left").arg(subscription->daysLeft);
        if (subscription->tariffName) line += QStringLiteral(", ") + *subscription->tariffName;
        out(line);
    } else if (state.loggedIn()) {
        out(QStringLiteral("subscription: unknown") + (state.offline() ? " (offline, saved locations)" : ""));
    }
    if (traffic && traffic->usedGb) {
        out(QStringLiteral("traffic: %1 GB of %2")
                .arg(gb(*traffic->usedGb), traffic->unlimited || !traffic->limitGb || *traffic->limitGb == 0
                                               ? QStringLiteral("unlimited")
                                               : gb(*traffic->limitGb) + " GB"));
    }
    if (state.connection().location()) out(QStringLiteral("location: ") + state.connection().location()->name);
    out(QStringLiteral("vpn: ") + stateName(state.connection().vpnState()));
    if (mode) out(QStringLiteral("mode: ") + mode->text);
    out(QStringLiteral("kill switch: ") + onOff(state.killSwitchShown()) +
        (state.prefs().desktop.killSwitch ? QString() : QStringLiteral(" (default)")));
    out(QStringLiteral("allow local network: ") + onOff(state.prefs().desktop.allowLan));
    if (state.connection().internetBlocked()) {
        out(S::of(QStringLiteral("en")).t(u"internet_blocked") + QStringLiteral(" (velto disconnect lifts the block)"));
    }
}

// With figures, each location has one: milliseconds, "—" for a failure (null in JSON).
void printLocations(const AppState &state, bool json, const std::optional<LatencyFigures> &figures = std::nullopt) {
    const QString current = state.connection().location() ? state.connection().location()->name : QString();
    auto figureOf = [&figures](const Location &l) {
        const auto found = figures->find(l.name);
        return found == figures->end() ? LatencyFigure() : found->second;
    };
    if (json) {
        Json list = Json::array();
        for (const Location &l : state.connection().locations()) {
            Json entry = {{"name", utf8(l.name)},
                          {"kind", utf8(format::kindName(l.kind))},
                          {"description", utf8(l.serverDescription)},
                          {"current", l.name == current}};
            if (figures) entry["latency_ms"] = figureOf(l) ? Json(*figureOf(l)) : Json(nullptr);
            list.push_back(std::move(entry));
        }
        out(QString::fromStdString(list.dump(2)));
        return;
    }
    // For people, the description in the user's language (the JSON keeps the data as it is).
    const S strings = S::of(state.language());
    for (const Location &l : state.connection().locations()) {
        QString line = (l.name == current ? QStringLiteral("* ") : QStringLiteral("  ")) + l.name + u'\t';
        if (figures) line += (figureOf(l) ? QStringLiteral("%1 ms").arg(*figureOf(l)) : QStringLiteral("—")) + u'\t';
        line += format::kindName(l.kind);
        if (!l.serverDescription.isEmpty()) line += u'\t' + format::locationDescription(l, strings);
        out(line);
    }
    if (!figures) return;
    if (const auto fastest = fastestLocation(state.connection().locations(), *figures))
        out(QStringLiteral("fastest: ") + fastest->name);
}

// Measured here, before anything connects: this process never brings the tunnel up first.
Task<int> printLocationsWithLatency(AppServices &services, bool json) {
    AppState &state = services.state();
    const QString helper = AwgLauncher::helperPath(services.settings().helper);
    LatencyProber prober(LatencyProber::measureWith(helper),
                         [&state] { return state.connection().vpnState() == VpnState::Disconnected; });
    co_await prober.measure(state.connection().locations());
    printLocations(state, json, prober.figures());
    co_return 0;
}

Task<int> selectLocation(AppServices &services, QString name) {
    AppState &state = services.state();
    for (const Location &l : state.connection().locations()) {
        if (l.name != name) continue;
        state.select(l);
        // The store finishes its calls in order: once this read is back, the save is done.
        co_await services.store().readPrefs();
        out(QStringLiteral("location: ") + l.name);
        co_return 0;
    }
    err(QStringLiteral("no location named \"%1\" (velto locations lists them)").arg(name));
    co_return 1;
}

// Connects, reports every state and the connection check, and stays until interrupted.
Task<int> connectAndStay(AppServices &services) {
    AppState &state = services.state();
    Interrupts interrupts;
    bool interrupted = false;
    std::optional<CheckResult> reported;
    // The listeners below end with this scope: they point into this frame.
    QObject scope;
    QObject::connect(&interrupts, &Interrupts::interrupted, &scope, [&interrupted] { interrupted = true; });
    QObject::connect(&services.engine(), &VpnEngine::stateChanged, &scope, [&services](VpnState s) {
        out(stateName(s));
        // A bare "connected" would not say that only the SOCKS port is served.
        const QString mode = format::connectionMode(services.engine().mode(), S::of(QStringLiteral("en")));
        if (s == VpnState::Connected && !mode.isEmpty()) out(QStringLiteral("mode: ") + mode);
    });
    QObject::connect(&state, &AppState::changed, &scope, [&state, &reported] {
        if (state.connection().lastCheck() && !state.connection().checking() &&
            state.connection().lastCheck() != reported) {
            reported = state.connection().lastCheck();
            out(probeLine(*reported));
            if (state.connection().suggestion())
                out(QStringLiteral("suggestion: ") + state.connection().suggestion()->name);
        }
    });

    co_await state.toggle();
    if (state.connection().vpnState() != VpnState::Connected && state.error()) {
        // Let the queued state reach the output first.
        co_await qCoro(&state, &AppState::changed, std::chrono::milliseconds(200));
        err(*state.error());
        co_return 1;
    }
    if (!interrupted) co_await qCoro(&interrupts, &Interrupts::interrupted);
    co_await state.toggle();
    while (state.connection().vpnState() != VpnState::Disconnected) {
        if (!co_await qCoro(&state, &AppState::changed, std::chrono::milliseconds(5000))) break;
    }
    co_return 0;
}

// The password comes from standard input, never from an argument (arguments are visible to
// every user of the machine); on a terminal it is not echoed.
QString readPassword() {
    const bool terminal = isTerminal(stdin);
    if (terminal) std::fputs("password: ", stderr);
    const EchoOff quiet(terminal);
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (terminal) std::fputs("\n", stderr);
    return line;
}

// Either sign-in is the state's own; this reports how it ended, a failure in the user's language.
Task<int> reportSignIn(Task<> signingIn, const AppState &state) {
    try {
        co_await std::move(signingIn);
    } catch (const ApiException &failure) {
        err(failureText(failure, S::of(state.language())));
        co_return 1;
    }
    out(QStringLiteral("signed in"));
    co_return 0;
}

Task<int> loginEmail(AppServices &services, QString email) {
    const QString password = readPassword();
    co_return co_await reportSignIn(services.state().signInWithEmail(email, password), services.state());
}

// The link is printed, not opened: a command line may run where there is no browser, and the
// user can open it on any device that has Telegram.
Task<int> loginTelegram(AppServices &services) {
    auto printLink = [](const QUrl &link) {
        out(QStringLiteral("open this link and confirm the sign-in in Telegram:"));
        out(link.toString(QUrl::FullyEncoded));
        return true;
    };
    co_return co_await reportSignIn(services.state().signInWithTelegram(services.settings().tgHost, printLink),
                                    services.state());
}

Task<int> setSocksFallback(AppState &state, QString value) {
    if (value != QLatin1String("on") && value != QLatin1String("off")) {
        err(QStringLiteral("socks-fallback takes on or off"));
        co_return 1;
    }
    DesktopPrefs prefs = state.prefs().desktop;
    prefs.socksFallback = value == QLatin1String("on");
    co_await state.setDesktopPrefs(prefs);
    out(QStringLiteral("socks fallback: ") + value);
    co_return 0;
}

// The kill switch and its local-network leave: saved, and sent to velto-netd at once when a
// tunnel or a block of this user is in (the window's own tunnel included).
Task<int> setKillSwitchPref(AppServices &services, const QString &command, QString value) {
    if (value != QLatin1String("on") && value != QLatin1String("off")) {
        err(command + QStringLiteral(" takes on or off"));
        co_return 1;
    }
    AppState &state = services.state();
    co_await services.engine().checkKillSwitch();
    DesktopPrefs prefs = state.prefs().desktop;
    const bool on = value == QLatin1String("on");
    if (command == QLatin1String("killswitch")) {
        prefs.killSwitch = on;
    } else {
        prefs.allowLan = on;
    }
    co_await state.setDesktopPrefs(prefs);
    out((command == QLatin1String("killswitch") ? QStringLiteral("kill switch: ")
                                                : QStringLiteral("allow local network: ")) +
        value);
    co_return 0;
}

// The user's disconnect from the command line: a block the kill switch left (after a drop or
// the window's exit) goes with it.
Task<int> disconnectAndUnblock(AppServices &services) {
    AppState &state = services.state();
    co_await services.engine().checkKillSwitch();
    const bool blocked = state.connection().internetBlocked();
    co_await state.disconnect();
    if (state.connection().internetBlocked()) {
        err(QStringLiteral("velto-netd did not lift the block (see the log)"));
        co_return 1;
    }
    out(blocked ? QStringLiteral("unblocked") : QStringLiteral("nothing was blocked"));
    co_return 0;
}

Task<int> probe(AppServices &services) {
    const CheckResult result = co_await services.connectionCheck().checkThroughVpn();
    out(probeLine(result));
    co_return result.okCount > 0 ? 0 : 1;
}

} // namespace

Task<int> run(AppServices &services, CommandLine line) {
    const QString &command = line.command;
    const bool json = line.json;
    AppState &state = services.state();

    if (command == QLatin1String("probe")) co_return co_await probe(services);

    // A command line never connects by itself at start, whatever the preference says.
    co_await state.bootstrap(/*autoConnectAllowed=*/false);
    if (command == QLatin1String("login-email")) co_return co_await loginEmail(services, line.argument);
    if (command == QLatin1String("login-telegram")) co_return co_await loginTelegram(services);
    if (command == QLatin1String("diagnostics")) {
        // The window's log: it is the window a user asks support about.
        const RotatingLogFile windowLog(RotatingLogFile::inFolder(appSupportFolder(services.settings().dataDir)));
        std::fputs(DiagnosticsReport(services.settings(), state, &windowLog).text().toUtf8().constData(), stdout);
        co_return 0;
    }
    if (command == QLatin1String("socks-fallback")) co_return co_await setSocksFallback(state, line.argument);
    if (command == QLatin1String("killswitch") || command == QLatin1String("lan")) {
        co_return co_await setKillSwitchPref(services, command, line.argument);
    }
    if (command == QLatin1String("disconnect")) co_return co_await disconnectAndUnblock(services);
    if (command == QLatin1String("status")) {
        // Before the mode: the route's hello would not say whether a block is in.
        co_await services.engine().checkKillSwitch();
        const std::optional<ModeReport> mode = co_await currentMode(services);
        printStatus(state, json, mode);
        if (state.error() && !json) err(*state.error());
        co_return 0;
    }
    if (!state.loggedIn()) {
        err(QStringLiteral("not signed in"));
        co_return 1;
    }
    if (state.error() && state.connection().locations().empty()) err(*state.error());
    if (command == QLatin1String("locations")) {
        if (line.latency) co_return co_await printLocationsWithLatency(services, json);
        printLocations(state, json);
        co_return 0;
    }
    if (command == QLatin1String("select")) co_return co_await selectLocation(services, line.argument);
    if (command == QLatin1String("logout")) {
        co_await state.logout();
        out(QStringLiteral("signed out"));
        co_return 0;
    }
    co_return co_await connectAndStay(services);
}

} // namespace velto::cli
