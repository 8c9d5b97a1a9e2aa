#include "app_state.h"
#include "log/log.h"

#include "api/api_exception.h"
#include "format/failure_text.h"
#include "format/format.h"
#include "l10n/strings.h"
#include "vpn/desktop_config.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace velto {

AppState::AppState(AccountClient &api, FileLocalStore &store, SubscriptionSource &subscriptionClient,
                   UpdateSource &updateChecker, VpnEngine &engine, ConnectivityProbe &prober,
                   Clock &clock, QObject *parent)
    : QObject(parent), api_(api), engine_(engine), subscriptionClient_(subscriptionClient), store_(store),
      updateChecker_(updateChecker), prober_(prober), clock_(clock) {
    QObject::connect(&engine_, &VpnEngine::stateChanged, this, &AppState::onEngineState);
    QObject::connect(&engine_, &VpnEngine::killSwitchChanged, this, &AppState::notifyListeners);
}

KillSwitch AppState::killSwitch() const {
    return {prefs_.desktop.killSwitch.value_or(true), prefs_.desktop.allowLan};
}

bool AppState::killSwitchShown() const {
    return prefs_.desktop.killSwitch.value_or(engine_.hasKillSwitch());
}

bool AppState::internetBlocked() const {
    return engine_.blocking() && vpnState_ != VpnState::Connected && vpnState_ != VpnState::Disconnecting;
}

std::optional<TrafficUsage> AppState::shownTraffic() const {
    if (traffic_) return traffic_;
    if (subscription_) return subscription_->traffic;
    return std::nullopt;
}

std::optional<ConnectionMode> AppState::connectionMode() const {
    if (vpnState_ != VpnState::Connected) return std::nullopt;
    return connectionMode_;
}

AppState::RootPage AppState::rootPage() const {
    if (booting_) return RootPage::Starting;
    return loggedIn_ ? RootPage::SignedIn : RootPage::SignedOut;
}

void AppState::notifyListeners() {
    // Every error a user is shown is in the log, once, for the diagnostics report.
    if (error_ && error_ != loggedError_) qCWarning(lcState, "shown: %s", qPrintable(*error_));
    loggedError_ = error_;
    emit changed();
}

void AppState::onEngineState(VpnState state) {
    qCInfo(lcVpn, "%s", qPrintable(toString(state)));
    vpnState_ = state;
    if (state == VpnState::Connected) {
        connectionMode_ = engine_.mode();
        // A reconnection passes through connecting and keeps the first start.
        if (!connectedSince_) connectedSince_ = QDateTime::currentDateTime();
    } else if (state != VpnState::Connecting) {
        connectedSince_.reset();
    }
    const bool dropped = (state == VpnState::Disconnected || state == VpnState::Error) && tunnelUp_ && !disconnectAsked_;
    if (state == VpnState::Connected) {
        tunnelUp_ = true;
    } else if (state == VpnState::Disconnected || state == VpnState::Error) {
        tunnelUp_ = false;
        disconnectAsked_ = false;
    }
    notifyListeners();
    if (dropped) emit tunnelDropped();
}

Task<> AppState::disconnectEngine() {
    disconnectAsked_ = true;
    co_await engine_.disconnect();
}

// --- start -----------------------------------------------------------------------------

Task<> AppState::bootstrap(bool autoConnectAllowed) {
    booting_ = true;
    prefs_ = Preferences::fromJson(co_await store_.readPrefs());
    try {
        loggedIn_ = co_await api_.hasStoredSignIn();
    } catch (const std::exception &failure) {
        // A damaged token entry or an unavailable keychain must not stop the start:
        // the user signs in again, which replaces the entry.
        qCWarning(lcState, "stored sign-in unreadable: %s", failure.what());
        loggedIn_ = false;
    }
    booting_ = false;
    notifyListeners();

    startDetached(checkUpdate(), "update check");
    // A kill switch's block left by a drop or the app's last exit is shown from the start.
    startDetached(engine_.checkKillSwitch(), "kill switch check");

    if (loggedIn_) {
        co_await refresh();
        if (autoConnectAllowed && prefs_.autoConnect && location_ && vpnState_ == VpnState::Disconnected) {
            co_await toggle();
        }
    }
}

Task<> AppState::checkUpdate() {
    QPointer<AppState> self(this);
    std::optional<AppUpdate> found = co_await updateChecker_.check();
    if (!self) co_return;
    update_ = found;
    if (update_) notifyListeners();
}

// --- account ---------------------------------------------------------------------------

Task<> AppState::refresh() {
    const std::int64_t session = sessionGen_;
    const std::int64_t generation = trafficGen_;
    const bool wasLoading = trafficLoading_;
    try {
        Me me = co_await api_.me();
        if (sessionGen_ != session) co_return;
        me_ = std::move(me);
        Subscription subscription = co_await api_.subscription();
        if (sessionGen_ != session) co_return;
        subscription_ = std::move(subscription);
        // The new record carries fresh usage, unless a recount ran meanwhile.
        if (trafficGen_ == generation && !wasLoading && !trafficLoading_) traffic_.reset();
        error_.reset();
        trial_.reset();
        if (!subscription_ || !subscription_->hasSubscription) {
            try {
                TrialInfo trial = co_await api_.trialInfo();
                if (sessionGen_ != session) co_return;
                trial_ = std::move(trial);
            } catch (const ApiException &) {
                // The offer is optional: without it the card simply offers nothing.
            }
        }
    } catch (const ApiException &failure) {
        if (sessionGen_ != session) co_return;
        if (failure.status == 401) loggedIn_ = false;
        error_ = failureText(failure, S::of(prefs_.language));
    }
    if (loggedIn_) {
        co_await loadLocations();
        co_await checkSupport();
        if (sessionGen_ != session) co_return;
        if (!refreshTimer_) {
            refreshTimer_ = new QTimer(this);
            refreshTimer_->setInterval(kRefreshInterval);
            QObject::connect(refreshTimer_, &QTimer::timeout, this, [this] {
                if (loggedIn_) startDetached(refresh(), "scheduled refresh");
            });
            refreshTimer_->start();
        }
    }
    notifyListeners();
}

Task<> AppState::signInWithEmail(QString email, QString password) {
    co_await api_.emailLogin(email, password);
    onLoggedIn();
}

Task<> AppState::signInWithTelegram(QString linkHost, TelegramLogin::Launch launch,
                                    std::chrono::milliseconds pollInterval) {
    TelegramLogin login(api_, linkHost, launch, pollInterval, clock_);
    co_await login.run();
    onLoggedIn();
}

void AppState::onLoggedIn() {
    loggedIn_ = true;
    notifyListeners();
    startDetached(refresh(), "refresh after sign-in");
}

Task<> AppState::logout() {
    co_await disconnectEngine();
    try {
        co_await api_.logout();
    } catch (const ApiException &failure) {
        // The client deletes the stored tokens even then; the session may live on at the service.
        qCWarning(lcState, "the service did not confirm the sign-out: %s", qPrintable(failure.message));
    }
    loggedIn_ = false;
    ++sessionGen_;
    me_.reset();
    subscription_.reset();
    traffic_.reset();
    location_.reset();
    ++trafficGen_;
    trafficLoading_ = false;
    locations_.clear();
    offline_ = false;
    supportUnread_ = false;
    prefs_.reminderFor.clear();
    // They name the old account's locations.
    prefs_.recentLocations.clear();
    co_await store_.clearSubscription();
    notifyListeners();
}

Task<bool> AppState::activateTrial() {
    try {
        co_await api_.activateTrial();
    } catch (const ApiException &failure) {
        error_ = failureText(failure, S::of(prefs_.language));
        notifyListeners();
        co_return false;
    }
    co_await refresh();
    co_return subscription_ && subscription_->isActive;
}

Task<> AppState::refreshTraffic() {
    if (trafficLoading_ || !subscription_ || !subscription_->hasSubscription) co_return;
    const std::int64_t generation = ++trafficGen_;
    trafficLoading_ = true;
    notifyListeners();
    std::exception_ptr failure;
    try {
        TrafficUsage usage = co_await api_.refreshTraffic();
        if (trafficGen_ == generation && loggedIn_ && subscription_ && subscription_->hasSubscription) {
            traffic_ = usage;
        }
    } catch (...) {
        if (trafficGen_ == generation) {
            traffic_.reset();
            failure = std::current_exception();
        }
    }
    if (trafficGen_ == generation) {
        trafficLoading_ = false;
        notifyListeners();
    }
    if (failure) std::rethrow_exception(failure);
}

Task<> AppState::checkSupport() {
    const std::int64_t session = sessionGen_;
    try {
        const std::vector<Ticket> tickets = co_await api_.tickets();
        if (sessionGen_ != session) co_return;
        std::int64_t newest = 0;
        bool unread = false;
        for (const Ticket &ticket : tickets) {
            if (!ticket.lastMessage) continue;
            const TicketMessage &message = *ticket.lastMessage;
            newest = std::max(newest, message.id);
            if (message.fromAdmin && ticket.status != QLatin1String("closed") && prefs_.supportSeen < message.id) {
                unread = true;
            }
        }
        lastSupportId_ = newest;
        if (unread != supportUnread_) {
            supportUnread_ = unread;
            notifyListeners();
        }
    } catch (const std::exception &) {
        // The badge is a hint; without an answer it stays as it was.
    }
}

Task<> AppState::supportOpened() {
    prefs_.supportSeen = std::max(prefs_.supportSeen, lastSupportId_);
    if (supportUnread_) {
        supportUnread_ = false;
        notifyListeners();
    }
    co_await savePrefs();
}

// --- locations -------------------------------------------------------------------------

Task<> AppState::loadLocations() {
    // After a sign-out nothing of the old account may be saved or shown.
    const std::int64_t session = sessionGen_;
    const std::optional<QString> url = subscription_ ? subscription_->subscriptionUrl : std::nullopt;
    const bool active = subscription_ && subscription_->isActive;
    const bool inactiveRecord = subscription_ && !active;
    std::optional<std::string> body;

    if (url && active) {
        try {
            body = co_await subscriptionClient_.fetchBody(*url);
            if (sessionGen_ != session) co_return;
            co_await store_.writeSubscription(*body);
        } catch (const std::exception &failure) {
            const S strings = S::of(prefs_.language);
            const QString reason = failureText(failure, strings);
            if (sessionGen_ == session)
                error_ = failureText(Failure(FailureCode::SubscriptionNotLoaded, {{QStringLiteral("reason"), reason}}), strings);
        }
        if (sessionGen_ != session) co_return;
    }

    offline_ = false;
    if (!body && !inactiveRecord) {
        body = co_await store_.readSubscription();
        if (sessionGen_ != session) co_return;
        if (body) {
            offline_ = true;
            error_.reset();
        }
    }
    if (!body) {
        if (inactiveRecord) locations_.clear();
        co_return;
    }

    try {
        locations_ = parseSubscription(*body);
    } catch (const FormatError &) {
        locations_.clear();
    }
    if (url && active && !offline_ && !locations_.empty()) {
        std::vector<Location> awg = co_await subscriptionClient_.fetchAwg(*url);
        if (sessionGen_ != session) co_return;
        std::move(awg.begin(), awg.end(), std::back_inserter(locations_));
    }

    if (locations_.empty()) {
        location_.reset();
        co_return;
    }
    const std::optional<QString> wanted = location_ ? std::optional(location_->name) : prefs_.selected;
    auto byName = std::find_if(locations_.begin(), locations_.end(),
                               [&](const Location &l) { return wanted && l.name == *wanted; });
    auto automatic = std::find_if(locations_.begin(), locations_.end(),
                                  [](const Location &l) { return l.kind == LocationKind::Auto; });
    location_ = byName != locations_.end() ? *byName : automatic != locations_.end() ? *automatic : locations_.front();
}

void AppState::select(const Location &location) {
    location_ = location;
    prefs_.selected = location.name;
    notifyListeners();
    startDetached(savePrefs(), "saving preferences");
}

// --- connection ------------------------------------------------------------------------

EngineConfig AppState::engineConfig(const Location &location) const {
    EngineConfig config = location.engineConfig();
    if (prefs_.adblock) config.core = withAdblockDns(std::move(config.core));
    return config;
}

Task<> AppState::toggle() {
    if (vpnState_ == VpnState::Connected || vpnState_ == VpnState::Connecting) {
        co_await disconnectEngine();
        co_return;
    }
    if (!location_) co_await loadLocations();
    if (!location_) {
        error_ = failureText(Failure(FailureCode::NoActiveSubscription), S::of(prefs_.language));
        notifyListeners();
        co_return;
    }
    error_.reset();
    probe_.reset();
    suggestion_.reset();
    // A copy: a sign-out while connecting empties location_.
    const Location chosen = *location_;
    const bool connected = co_await connectTo(chosen);
    if (connected) startDetached(autoCheckConnection(), "connection check");
}

Task<bool> AppState::connectTo(const Location &location) {
    qCInfo(lcVpn, "connecting to %s (%s)", qPrintable(location.name), qPrintable(format::kindName(location.kind)));
    const std::int64_t session = sessionGen_;
    try {
        co_await engine_.connect(engineConfig(location));
    } catch (const VpnException &failure) {
        error_ = failureText(failure, S::of(prefs_.language));
        notifyListeners();
        co_return false;
    } catch (const std::exception &failure) {
        const S strings = S::of(prefs_.language);
        error_ = strings.t(u"connect_failed").replace(QStringLiteral("{reason}"), failureText(failure, strings));
        notifyListeners();
        co_return false;
    }
    // Signed out meanwhile: the sign-out called the connect off, and the location is the old account's.
    if (sessionGen_ != session) co_return false;
    rememberRecent(location.name);
    co_return true;
}

void AppState::rememberRecent(const QString &name) {
    QStringList recent{name};
    for (const QString &earlier : std::as_const(prefs_.recentLocations)) {
        if (earlier != name && recent.size() < kRecentLocations) recent << earlier;
    }
    if (recent == prefs_.recentLocations) return;
    prefs_.recentLocations = recent;
    notifyListeners();
    startDetached(savePrefs(), "saving preferences");
}

Task<> AppState::prepareExit() {
    if (vpnState_ == VpnState::Connected || vpnState_ == VpnState::Connecting) {
        disconnectAsked_ = true;
        co_await engine_.shutdown();
    }
}

Task<> AppState::disconnect() {
    co_await disconnectEngine();
}

Task<> AppState::autoCheckConnection() {
    co_await checkConnection(true);
}

Task<std::optional<ProbeResult>> AppState::checkConnection(bool autoCheck) {
    if (vpnState_ != VpnState::Connected && !autoCheck) co_return std::nullopt;
    probing_ = true;
    notifyListeners();
    // Nobody waits for the automatic check, so the state may be gone when it wakes.
    QPointer<AppState> self(this);
    if (autoCheck) co_await clock_.sleepFor(kAutoProbeDelay);
    if (!self) co_return std::nullopt;
    const ProbeResult result = co_await prober_.probeThroughVpn();
    if (!self) co_return std::nullopt;
    probe_ = result;
    probing_ = false;
    suggestion_ = result.okCount > 0 || !location_ ? std::nullopt : fallbackFor(*location_);
    notifyListeners();
    co_return result;
}

std::optional<Location> AppState::fallbackFor(const Location &current) const {
    auto firstOf = [&](LocationKind kind) -> std::optional<Location> {
        for (const Location &candidate : locations_) {
            if (candidate.kind == kind && !(candidate == current)) return candidate;
        }
        return std::nullopt;
    };
    if (current.kind == LocationKind::Whitelist) {
        if (auto awg = firstOf(LocationKind::Awg)) return awg;
        return firstOf(LocationKind::Auto);
    }
    if (auto whitelist = firstOf(LocationKind::Whitelist)) return whitelist;
    return firstOf(LocationKind::Awg);
}

Task<> AppState::applySuggestion() {
    if (!suggestion_) co_return;
    const Location chosen = *suggestion_;
    suggestion_.reset();
    co_await switchTo(chosen);
}

Task<> AppState::switchTo(Location location) {
    if (vpnState_ == VpnState::Connecting || vpnState_ == VpnState::Disconnecting) co_return;
    const bool running = vpnState_ == VpnState::Connected;
    select(location);
    if (!running) {
        co_await toggle();
        co_return;
    }
    suggestion_.reset();
    const bool connected = co_await connectTo(location);
    if (connected) startDetached(autoCheckConnection(), "connection check");
}

// --- preferences -----------------------------------------------------------------------

Task<> AppState::setDesktopPrefs(DesktopPrefs prefs) {
    if (prefs == prefs_.desktop) co_return;
    const KillSwitch before = killSwitch();
    prefs_.desktop = std::move(prefs);
    notifyListeners();
    QPointer<AppState> self(this);
    co_await savePrefs();
    // The running tunnel's rules, or a block left in, follow at once.
    if (self && killSwitch() != before) co_await engine_.applyKillSwitch();
}

Task<> AppState::setLanguage(QString code) {
    prefs_.language = std::move(code);
    notifyListeners();
    co_await savePrefs();
}

Task<> AppState::setAutoConnect(bool value) {
    prefs_.autoConnect = value;
    notifyListeners();
    co_await savePrefs();
}

Task<> AppState::setAdblock(bool value) {
    prefs_.adblock = value;
    notifyListeners();
    co_await savePrefs();
    // The running tunnel picks up the new DNS servers.
    if (vpnState_ == VpnState::Connected && location_) {
        const Location current = *location_;  // a sign-out meanwhile empties location_
        co_await connectTo(current);
    }
}

Task<> AppState::savePrefs() {
    try {
        co_await store_.writePrefs(prefs_.toJson());
    } catch (const LocalStoreError &failure) {
        // Preferences are not worth an error on screen; the next change writes them again.
        qCWarning(lcStorage, "%s", failure.what());
    }
}

} // namespace velto
