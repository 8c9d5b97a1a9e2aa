/*
 * Coordinates the signed-in app: account data, locations, the VPN connection, the support badge
 * and preferences. Long operations are coroutines, and each change ends in notifyListeners, which
 * compares against the last published snapshot to emit only the signals whose values changed, then
 * always emits changed. Two counters guard late results: logout bumps sessionGen_, and the Session
 * checks after each await drop work begun before it; trafficGen_ discards superseded traffic
 * recounts. Detached tasks hold a QPointer so they stop if the state is destroyed meanwhile.
 * Preference writes go through savePrefs, which first copies the connection's selection and recent
 * list.
 */
#include "app_state.h"
#include "log/log.h"

#include "api/api_exception.h"
#include "format/failure_text.h"
#include "format/format.h"
#include "l10n/strings.h"
#include "vpn/desktop_config.h"
#include "vpn/location_loader.h"

#include <QPointer>

#include <algorithm>

namespace velto {

AppState::AppState(AccountClient &api, FileLocalStore &store, SubscriptionSource &subscriptionClient,
                   UpdateSource &updateChecker, VpnEngine &engine, ConnectionChecker &checker, Clock &clock,
                   QObject *parent)
    : QObject(parent), api_(api), engine_(engine), subscriptionClient_(subscriptionClient), store_(store),
      updateChecker_(updateChecker), checker_(checker), clock_(clock), connection_(new ConnectionState(engine, this)) {
    // Every ConnectionState change goes through notifyListeners, so changed fires for those too.
    for (auto signal : {&ConnectionState::locationsChanged, &ConnectionState::locationChanged,
                        &ConnectionState::vpnStateChanged, &ConnectionState::internetBlockedChanged,
                        &ConnectionState::checkChanged, &ConnectionState::recentLocationsChanged}) {
        QObject::connect(connection_, signal, this, &AppState::notifyListeners);
    }
}

// The effective switch defaults to on when the user never set it.
KillSwitch AppState::killSwitch() const { return {prefs_.desktop.killSwitch.value_or(true), prefs_.desktop.allowLan}; }

// The toggle shown, when unset, follows the engine's hasKillSwitch instead, so it can differ from
// killSwitch().
bool AppState::killSwitchShown() const { return prefs_.desktop.killSwitch.value_or(engine_.hasKillSwitch()); }

std::optional<TrafficUsage> AppState::shownTraffic() const {
    // A recount's usage wins over the subscription record's.
    if (traffic_) return traffic_;
    if (subscription_) return subscription_->traffic;
    return std::nullopt;
}

AppState::RootPage AppState::rootPage() const {
    if (booting_) return RootPage::Starting;
    return loggedIn_ ? RootPage::SignedIn : RootPage::SignedOut;
}

void AppState::notifyListeners() {
    // Snapshot of every published value, compared field by field with seen_.
    Seen now{loggedIn_, booting_, supportUnread_, trafficLoading_, offline_, error_, prefs_};
    if (now.loggedIn != seen_.loggedIn || now.booting != seen_.booting) emit sessionChanged();
    if (now.supportUnread != seen_.supportUnread) emit supportUnreadChanged();
    if (now.trafficLoading != seen_.trafficLoading) emit trafficLoadingChanged();
    if (now.offline != seen_.offline) emit offlineChanged();
    if (now.error != seen_.error) {
        // Every error a user is shown is in the log, once, for the diagnostics report.
        if (error_) qCWarning(lcState, "shown: %s", qPrintable(*error_));
        emit errorChanged();
    }
    if (now.prefs.language != seen_.prefs.language) emit languageChanged();
    Preferences others = now.prefs;
    // The old language is copied in, so a language-only change emits languageChanged but not
    // preferencesChanged.
    others.language = seen_.prefs.language;
    if (others != seen_.prefs) emit preferencesChanged();
    seen_ = std::move(now);
    // Emitted on every call, even when nothing differs.
    emit changed();
}

Task<> AppState::disconnectEngine() {
    connection_->expectStop();
    co_await engine_.disconnect();
}

// --- start -----------------------------------------------------------------------------

Task<> AppState::bootstrap(bool autoConnectAllowed) {
    booting_ = true;
    // Preferences are read before the connection is restored from their selected and recent
    // locations.
    prefs_ = Preferences::fromJson(co_await store_.readPrefs());
    connection_->restore(prefs_.selected, prefs_.recentLocations);
    try {
        loggedIn_ = co_await api_.hasStoredSignIn();
    } catch (const std::exception &failure) {
        // A damaged token entry or an unavailable keychain must not stop the start:
        // the user signs in again, which replaces the entry.
        qCWarning(lcState, "stored sign-in unreadable: %s", failure.what());
        loggedIn_ = false;
    }
    booting_ = false;
    // One notification, after booting_ is cleared, publishes both the start's end and the sign-in
    // state.
    notifyListeners();

    // Detached, so both run alongside the refresh below.
    startDetached(checkUpdate(), "update check");
    // A kill switch's block left by a drop or the app's last exit is shown from the start.
    startDetached(engine_.checkKillSwitch(), "kill switch check");

    if (loggedIn_) {
        // Awaited first, so the location list has loaded before auto-connect looks for a location;
        // auto-connect runs only when a location exists and the VPN is disconnected.
        co_await refresh();
        if (autoConnectAllowed && prefs_.autoConnect && connection_->location() &&
            connection_->vpnState() == VpnState::Disconnected) {
            co_await toggle();
        }
    }
}

Task<> AppState::checkUpdate() {
    QPointer<AppState> self(this);
    std::optional<AppUpdate> found = co_await updateChecker_.check();
    // The state may have been destroyed while the check ran.
    if (!self) co_return;
    update_ = found;
    // Notifies only when an update was found.
    if (update_) notifyListeners();
}

// --- account ---------------------------------------------------------------------------

Task<> AppState::refresh() {
    const Session session(sessionGen_);
    const std::int64_t generation = trafficGen_;
    // Taken before the awaits, so a recount that started or ran meanwhile keeps its usage.
    const bool wasLoading = trafficLoading_;
    try {
        Me me = co_await api_.me();
        if (session.ended()) co_return;
        me_ = std::move(me);
        Subscription subscription = co_await api_.subscription();
        if (session.ended()) co_return;
        subscription_ = std::move(subscription);
        // The new record carries fresh usage, unless a recount ran meanwhile.
        if (trafficGen_ == generation && !wasLoading && !trafficLoading_) traffic_.reset();
        error_.reset();
        // Cleared on each refresh and fetched again only when there is no subscription.
        trial_.reset();
        if (!subscription_ || !subscription_->hasSubscription) {
            try {
                TrialInfo trial = co_await api_.trialInfo();
                if (session.ended()) co_return;
                trial_ = std::move(trial);
            } catch (const ApiException &) {
                // The offer is optional: without it the card simply offers nothing.
            }
        }
    } catch (const ApiException &failure) {
        if (session.ended()) co_return;
        // A 401 signs out locally; any other failure keeps the sign-in and shows its text.
        if (failure.status == 401) loggedIn_ = false;
        error_ = failureText(failure, S::of(prefs_.language));
    }
    // Checked after the catch, so a 401 skips locations and support.
    if (loggedIn_) {
        co_await loadLocations();
        co_await checkSupport();
        if (session.ended()) co_return;
        // The timer is made once and never stopped here; its callback refreshes only while signed
        // in.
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
    // Detached, so sign-in completes without waiting for the account data.
    startDetached(refresh(), "refresh after sign-in");
}

Task<> AppState::logout() {
    // The tunnel goes down before the service sign-out is attempted.
    co_await disconnectEngine();
    try {
        co_await api_.logout();
    } catch (const ApiException &failure) {
        // The client deletes the stored tokens even then; the session may live on at the service.
        qCWarning(lcState, "the service did not confirm the sign-out: %s", qPrintable(failure.message));
    }
    loggedIn_ = false;
    // Ends the Session of every refresh, support check, location load and connect still in flight.
    ++sessionGen_;
    me_.reset();
    subscription_.reset();
    traffic_.reset();
    // Makes a recount in flight discard its result.
    ++trafficGen_;
    trafficLoading_ = false;
    offline_ = false;
    supportUnread_ = false;
    prefs_.reminderFor.clear();
    connection_->signOut();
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
    // Refresh catches ApiException itself, so a failing refresh returns false with its error
    // shown.
    co_return subscription_ && subscription_->isActive;
}

Task<> AppState::refreshTraffic() {
    // One recount at a time, and none without a subscription.
    if (trafficLoading_ || !subscription_ || !subscription_->hasSubscription) co_return;
    const std::int64_t generation = ++trafficGen_;
    trafficLoading_ = true;
    notifyListeners();
    std::exception_ptr failure;
    try {
        TrafficUsage usage = co_await api_.refreshTraffic();
        // Kept only when no newer recount or sign-out bumped the generation and the subscription
        // is still there.
        if (trafficGen_ == generation && loggedIn_ && subscription_ && subscription_->hasSubscription) {
            traffic_ = usage;
        }
    } catch (...) {
        // A superseded recount's failure is swallowed; the current one is rethrown below, after
        // trafficLoading_ is cleared and published.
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
    const Session session(sessionGen_);
    try {
        const std::vector<Ticket> tickets = co_await api_.tickets();
        if (session.ended()) co_return;
        std::int64_t newest = 0;
        bool unread = false;
        for (const Ticket &ticket : tickets) {
            if (!ticket.lastMessage) continue;
            const TicketMessage &message = *ticket.lastMessage;
            // The newest id counts closed tickets and the user's own messages too, so opening
            // support marks all of them seen.
            newest = std::max(newest, message.id);
            // supportSeen 40 and an admin's last message 42 in an open ticket make the badge show.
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
    // max keeps the seen id from going back, as when lastSupportId_ is still 0 before any check.
    prefs_.supportSeen = std::max(prefs_.supportSeen, lastSupportId_);
    if (supportUnread_) {
        supportUnread_ = false;
        notifyListeners();
    }
    co_await savePrefs();
}

// --- locations -------------------------------------------------------------------------

Task<> AppState::loadLocations() {
    const bool active = subscription_ && subscription_->isActive;
    // Signed in but inactive: the list is cleared and nothing loads. With no subscription record
    // at all, loading still runs with no URL.
    if (subscription_ && !active) {
        offline_ = false;
        connection_->clearLocations();
        co_return;
    }
    // After a sign-out nothing of the old account may be saved or shown.
    const Session session(sessionGen_);
    std::optional<QString> url; // named: GCC 12 frees a conditional's temporary in a co_await twice
    if (active) url = subscription_->subscriptionUrl;
    std::optional<LoadedLocations> loaded =
        co_await velto::loadLocations(subscriptionClient_, store_, url, [&session] { return session.ended(); });
    // An absent result leaves the state untouched.
    if (!loaded) co_return;
    offline_ = loaded->offline;
    // Working offline clears an earlier error.
    if (offline_) error_.reset();
    if (loaded->failure) {
        const S strings = S::of(prefs_.language);
        try {
            // Rethrown so the stored failure can be caught as a std::exception; its text becomes
            // the reason inside the SubscriptionNotLoaded message.
            std::rethrow_exception(loaded->failure);
        } catch (const std::exception &failure) {
            const QString reason = failureText(failure, strings);
            error_ =
                failureText(Failure(FailureCode::SubscriptionNotLoaded, {{QStringLiteral("reason"), reason}}), strings);
        }
    }
    // Absent locations leave the current list in place.
    if (loaded->locations) connection_->setLocations(std::move(*loaded->locations));
}

void AppState::select(const Location &location) {
    connection_->select(location);
    // The write is detached, so selection never waits for the disk.
    startDetached(savePrefs(), "saving preferences");
}

// --- connection ------------------------------------------------------------------------

EngineConfig AppState::engineConfig(const Location &location) const {
    EngineConfig config = location.engineConfig();
    // With adblock on, the core config passes through withAdblockDns.
    if (prefs_.adblock) config.core = withAdblockDns(std::move(config.core));
    return config;
}

Task<> AppState::toggle() {
    // Toggling while running disconnects.
    if (connection_->running()) {
        co_await disconnectEngine();
        co_return;
    }
    // Locations are loaded once when none is chosen; still none means no active subscription.
    if (!connection_->location()) co_await loadLocations();
    if (!connection_->location()) {
        error_ = failureText(Failure(FailureCode::NoActiveSubscription), S::of(prefs_.language));
        notifyListeners();
        co_return;
    }
    error_.reset();
    connection_->clearCheck();
    // A copy: a sign-out while connecting empties the location.
    const Location chosen = *connection_->location();
    const bool connected = co_await connectTo(chosen);
    // The check runs only after a successful connect and is not awaited.
    if (connected) startDetached(autoCheckConnection(), "connection check");
}

Task<bool> AppState::connectTo(const Location &location) {
    qCInfo(lcVpn, "connecting to %s (%s)", qPrintable(location.name), qPrintable(format::kindName(location.kind)));
    const Session session(sessionGen_);
    try {
        co_await engine_.connect(engineConfig(location));
    } catch (const VpnException &failure) {
        // A VpnException is shown as its own text; any other std::exception is wrapped in
        // connect_failed with {reason} replaced.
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
    if (session.ended()) co_return false;
    // Preferences are saved only when rememberRecent returns true.
    if (connection_->rememberRecent(location.name)) startDetached(savePrefs(), "saving preferences");
    co_return true;
}

Task<> AppState::prepareExit() {
    if (connection_->running()) {
        connection_->expectStop();
        // Only a running tunnel is stopped, through shutdown rather than disconnect.
        co_await engine_.shutdown();
    }
}

Task<> AppState::disconnect() { co_await disconnectEngine(); }

Task<> AppState::autoCheckConnection() { co_await checkConnection(true); }

Task<std::optional<CheckResult>> AppState::checkConnection(bool autoCheck) {
    // A manual check needs a connected VPN; the automatic one, started right after a connect, goes
    // ahead regardless.
    if (connection_->vpnState() != VpnState::Connected && !autoCheck) co_return std::nullopt;
    connection_->startCheck();
    // Nobody waits for the automatic check, so the state may be gone when it wakes.
    QPointer<AppState> self(this);
    // The automatic check first waits kAutoCheckDelay.
    if (autoCheck) co_await clock_.sleepFor(kAutoCheckDelay);
    if (!self) co_return std::nullopt;
    const CheckResult result = co_await checker_.checkThroughVpn();
    if (!self) co_return std::nullopt;
    connection_->finishCheck(result);
    co_return result;
}

Task<> AppState::applySuggestion() {
    if (std::optional<Location> chosen = connection_->takeSuggestion()) co_await switchTo(*chosen);
}

Task<> AppState::switchTo(Location location) {
    const VpnState state = connection_->vpnState();
    // Ignored while a connect or disconnect is under way.
    if (state == VpnState::Connecting || state == VpnState::Disconnecting) co_return;
    const bool running = state == VpnState::Connected;
    // select also saves preferences in the background.
    select(location);
    if (!running) {
        // Not connected: toggle loads locations if needed and connects to the new selection.
        co_await toggle();
        co_return;
    }
    // Its result is discarded.
    connection_->takeSuggestion();
    const bool connected = co_await connectTo(location);
    if (connected) startDetached(autoCheckConnection(), "connection check");
}

// --- preferences -----------------------------------------------------------------------

Task<> AppState::setDesktopPrefs(DesktopPrefs prefs) {
    // Unchanged preferences skip both the write and the kill switch update.
    if (prefs == prefs_.desktop) co_return;
    // Captured before the change, to tell afterwards whether the effective switch moved.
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
    // The screen updates before the write completes; the same order holds for the setters below.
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
    if (connection_->vpnState() == VpnState::Connected && connection_->location()) {
        const Location current = *connection_->location(); // a sign-out meanwhile empties it
        co_await connectTo(current);
    }
}

Task<> AppState::savePrefs() {
    try {
        // The connection's selection and recent list are copied in just before writing, so the
        // file matches what is shown.
        prefs_.selected = connection_->selected();
        prefs_.recentLocations = connection_->recentLocations();
        // Only LocalStoreError is caught; any other exception reaches the caller.
        co_await store_.writePrefs(prefs_.toJson());
    } catch (const LocalStoreError &failure) {
        // Preferences are not worth an error on screen; the next change writes them again.
        qCWarning(lcStorage, "%s", failure.what());
    }
}

} // namespace velto
