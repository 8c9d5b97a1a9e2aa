#pragma once

#include "api/account_client.h"
#include "api/models.h"
#include "async/clock.h"
#include "async/task.h"
#include "auth/login_flow.h"
#include "storage/local_store.h"
#include "storage/preferences.h"
#include "update/update_source.h"
#include "vpn/connection_state.h"
#include "vpn/connection_checker.h"
#include "vpn/subscription.h"
#include "vpn/subscription_source.h"
#include "vpn/vpn_engine.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <vector>

namespace velto {

// The account and the session, the preferences, and the connection (its own object). Each
// property has its own signal; changed() follows any of them, for views that derive from several.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(RootPage rootPage READ rootPage NOTIFY sessionChanged)
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY sessionChanged)
    Q_PROPERTY(bool booting READ booting NOTIFY sessionChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(bool trafficLoading READ trafficLoading NOTIFY trafficLoadingChanged)
    Q_PROPERTY(bool supportUnread READ supportUnread NOTIFY supportUnreadChanged)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY preferencesChanged)
    Q_PROPERTY(bool adblock READ adblock NOTIFY preferencesChanged)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)

public:
    // What the root view shows.
    enum class RootPage { Starting, SignedOut, SignedIn };
    Q_ENUM(RootPage)

    static constexpr std::chrono::milliseconds kRefreshInterval{10'800'000};
    static constexpr std::chrono::milliseconds kAutoCheckDelay{1500};

    // clock: the pause before the automatic connection check and the Telegram sign-in's polls.
    AppState(AccountClient &api, FileLocalStore &store, SubscriptionSource &subscriptionClient,
             UpdateSource &updateChecker, VpnEngine &engine, ConnectionChecker &checker, Clock &clock = Clock::steady(),
             QObject *parent = nullptr);

    // --- operations -------------------------------------------------------------------
    // A command line passes false: it never connects by itself at start.
    Task<> bootstrap(bool autoConnectAllowed = true);
    Task<> refresh();
    // Signing in, from the window or the command line: once the service's tokens are stored,
    // the state is signed in and refreshes. The service's refusal passes on as ApiException.
    Task<> signInWithEmail(QString email, QString password);
    Task<> signInWithTelegram(QString linkHost, TelegramLogin::Launch launch,
                              std::chrono::milliseconds pollInterval = TelegramLogin::kPollInterval);
    void onLoggedIn();
    Task<> logout();
    Task<> toggle();
    void select(const Location &location);
    Task<bool> activateTrial();
    Task<> refreshTraffic();
    Task<> checkSupport();
    Task<> supportOpened();
    Task<> setLanguage(QString code);
    Task<> setAdblock(bool value);
    Task<> setAutoConnect(bool value);
    Task<std::optional<CheckResult>> checkConnection(bool autoCheck = false);
    Task<> applySuggestion();
    // Chooses a location and connects there: a running tunnel switches without going down.
    Task<> switchTo(Location location);
    Task<> setDesktopPrefs(DesktopPrefs prefs);
    // The window is closing: a running or starting tunnel is torn down first; a kill switch's
    // block stays (fail closed), unlike after disconnect().
    Task<> prepareExit();
    // The user's disconnect: the tunnel, a connect under way and the kill switch's block.
    Task<> disconnect();

    // --- state ------------------------------------------------------------------------
    RootPage rootPage() const;
    const std::optional<AppUpdate> &update() const { return update_; }
    bool loggedIn() const { return loggedIn_; }
    bool booting() const { return booting_; }
    const std::optional<Me> &me() const { return me_; }
    const std::optional<Subscription> &subscription() const { return subscription_; }
    const std::optional<TrafficUsage> &traffic() const { return traffic_; }
    // The figure every front shows: a recount when there is one, else the subscription's own.
    std::optional<TrafficUsage> shownTraffic() const;
    bool trafficLoading() const { return trafficLoading_; }
    const std::optional<QString> &error() const { return error_; }
    QString errorText() const { return error_.value_or(QString()); }
    const std::optional<TrialInfo> &trial() const { return trial_; }
    bool offline() const { return offline_; }
    // The locations, the engine's state and the connection check.
    ConnectionState &connection() { return *connection_; }
    const ConnectionState &connection() const { return *connection_; }
    // The preferences as read at the start and changed since; the chosen and recent locations
    // live in connection() and are copied here when the file is written.
    const Preferences &prefs() const { return prefs_; }
    bool autoConnect() const { return prefs_.autoConnect; }
    bool adblock() const { return prefs_.adblock; }
    const QString &language() const { return prefs_.language; }
    bool supportUnread() const { return supportUnread_; }
    std::int64_t lastSupportId() const { return lastSupportId_; }
    // The kill switch as a connect asks for it.
    KillSwitch killSwitch() const;
    // The kill switch as the settings show it: unset follows whether velto-netd answered.
    bool killSwitchShown() const;
    bool hasKillSwitch() const { return engine_.hasKillSwitch(); }
signals:
    void changed();
    // Signed in or out, or the start's reading of the stored sign-in.
    void sessionChanged();
    void offlineChanged();
    void trafficLoadingChanged();
    void supportUnreadChanged();
    // Any preference but the language.
    void preferencesChanged();
    void languageChanged();
    void errorChanged();

private:
    void notifyListeners();
    Task<> loadLocations();
    // False when the engine failed; the reason is then in error().
    Task<bool> connectTo(const Location &location);
    Task<> savePrefs();
    Task<> disconnectEngine();
    EngineConfig engineConfig(const Location &location) const;
    Task<> checkUpdate();
    Task<> autoCheckConnection();

    AccountClient &api_;
    VpnEngine &engine_;
    SubscriptionSource &subscriptionClient_;
    FileLocalStore &store_;
    UpdateSource &updateChecker_;
    ConnectionChecker &checker_;
    Clock &clock_;

    std::optional<AppUpdate> update_;
    QTimer *refreshTimer_ = nullptr;
    std::int64_t trafficGen_ = 0;
    // Moves on at every sign-out: what an operation reads after it moved belongs to the old account.
    std::int64_t sessionGen_ = 0;
    // The session an operation started in; ended() once the user signed out since, so what
    // an await brought back belongs to the old account.
    class Session {
    public:
        explicit Session(const std::int64_t &generation) : generation_(generation), start_(generation) {}
        bool ended() const { return generation_ != start_; }

    private:
        const std::int64_t &generation_;
        std::int64_t start_;
    };
    bool loggedIn_ = false;
    bool booting_ = false;
    std::optional<Me> me_;
    std::optional<Subscription> subscription_;
    std::optional<TrafficUsage> traffic_;
    bool trafficLoading_ = false;
    std::optional<QString> error_;
    std::optional<TrialInfo> trial_;
    bool offline_ = false;
    bool supportUnread_ = false;
    std::int64_t lastSupportId_ = 0;
    Preferences prefs_;
    ConnectionState *connection_;
    // What the last notifyListeners() saw, so that it signals only what moved.
    struct Seen {
        bool loggedIn = false, booting = false, supportUnread = false;
        bool trafficLoading = false, offline = false;
        std::optional<QString> error;
        Preferences prefs;
    } seen_;
};

} // namespace velto
