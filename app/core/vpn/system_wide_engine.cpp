#include "vpn/system_wide_engine.h"

#include "log/log.h"

#include <unistd.h>

namespace velto {

SystemWideAwgEngine::SystemWideAwgEngine(NetdClient &client, std::function<KillSwitch()> killSwitch, HostLookup lookup,
                                         QObject *parent)
    : SystemWideEngine(parent), client_(client), killSwitch_(std::move(killSwitch)),
      lookup_(lookup ? std::move(lookup) : HostLookup(systemHostLookup)) {
    QObject::connect(&client_, &NetdClient::dropped, this, [this] { lost("the daemon's helper ended"); });
    QObject::connect(&client_, &NetdClient::connectionLost, this, [this] { lost("the daemon's connection ended"); });
}

VpnException SystemWideAwgEngine::unavailableFailure(const NetdError &failure) {
    QString reason = QStringLiteral("netd_why_protocol");
    if (failure.code == QLatin1String("not_running") || failure.code == QLatin1String("no_access") ||
        failure.code == QLatin1String("no_answer")) {
        reason = QStringLiteral("netd_why_") + failure.code;
    } else if (failure.code == QLatin1String("closed")) {
        reason = QStringLiteral("netd_why_no_answer");
    }
    return VpnException(failure.message, QStringLiteral("netd_needed"), reason);
}

VpnException SystemWideAwgEngine::connectFailure(const NetdError &failure) {
    if (failure.unreachable()) return unavailableFailure(failure);
    static const QStringList worded{"bad_config", "busy", "not_permitted", "system", "helper", "no_answer", "closed"};
    // The rest (bad_request, unknown_op, unsupported_version, an answer outside the protocol)
    // means that the app and the daemon do not speak the same protocol.
    const QString key = worded.contains(failure.code) ? failure.code : QStringLiteral("protocol");
    return VpnException(failure.message, QStringLiteral("netd_err_") + key);
}

VpnException SystemWideAwgEngine::unresolvedFailure(const QString &host) {
    VpnException failure(QStringLiteral("no address for ") + host, QStringLiteral("netd_err_unresolved"));
    failure.values.append({QStringLiteral("host"), host});
    return failure;
}

Task<QString> SystemWideAwgEngine::withAddresses(QString conf) {
    QPointer<SystemWideAwgEngine> self(this);
    QHash<QString, QList<QHostAddress>> addresses;
    for (const QString &host : endpointHostNames(conf)) {
        const QList<QHostAddress> found = co_await lookup_(host);
        if (!self) throw VpnException(QStringLiteral("the engine went away"));
        if (!found.isEmpty()) {
            resolved_.insert(host, found);
        } else if (resolved_.contains(host)) {
            qCInfo(lcVpn, "%s did not resolve; its addresses from before are used", qPrintable(host));
        } else {
            qCWarning(lcVpn, "%s did not resolve", qPrintable(host));
            throw unresolvedFailure(host);
        }
        addresses.insert(host, resolved_.value(host));
    }
    co_return withEndpointAddresses(conf, addresses);
}

KillSwitch SystemWideAwgEngine::wanted() const { return killSwitch_ ? killSwitch_() : KillSwitch{}; }

void SystemWideAwgEngine::setBlocking(bool blocking) {
    if (blocking == blocking_) return;
    qCInfo(lcVpn, "kill switch %s", blocking ? "blocking" : "lifted");
    blocking_ = blocking;
    emit killSwitchChanged();
}

void SystemWideAwgEngine::setAnswered(bool answered) {
    if (answered == answered_) return;
    answered_ = answered;
    emit killSwitchChanged();
}

Task<std::optional<VpnException>> SystemWideAwgEngine::unavailable() {
    QPointer<SystemWideAwgEngine> self(this);
    try {
        co_await client_.hello();
    } catch (const NetdError &failure) {
        qCInfo(lcVpn, "velto-netd: %s", failure.what());
        if (self && failure.unreachable()) setAnswered(false);
        co_return unavailableFailure(failure);
    }
    if (self) setAnswered(true);
    co_return std::nullopt;
}

Task<bool> SystemWideAwgEngine::learn() {
    const std::uint64_t changes = changes_;
    QPointer<SystemWideAwgEngine> self(this);
    NetdStatus status;
    try {
        status = co_await client_.status();
    } catch (const NetdError &failure) {
        // Asked at every start: a daemon that is not there is no news for the log.
        if (!failure.unreachable()) qCInfo(lcVpn, "velto-netd status: %s", failure.what());
        if (self && failure.unreachable()) setAnswered(false);
        co_return false;
    }
    if (!self) co_return false;
    setAnswered(true);
    if (changes != changes_) co_return true;
    const bool ours = status.owner && *status.owner == static_cast<qint64>(::getuid());
    oursIn_ = ours;
    // Blocking as the engine sees it: the tunnel it runs is its own business.
    if (!running_) setBlocking(ours && status.killSwitch.on && status.state != QLatin1String("connected"));
    co_return true;
}

Task<> SystemWideAwgEngine::checkKillSwitch() {
    // Two at once would share one connection, and the first would close it under the second.
    if (std::shared_ptr<OneShot> checking = checking_) {
        co_await checking->wait();
        co_return;
    }
    if (sequence_.starting() || running_) co_return;
    auto checking = std::make_shared<OneShot>();
    checking_ = checking;
    QPointer<SystemWideAwgEngine> self(this);
    // The connection stays open, as after a hello: a request of a connect may already wait on it.
    co_await learn();
    if (self) checking_.reset();
    checking->fire();
}

Task<> SystemWideAwgEngine::applyKillSwitch() {
    co_await sequence_.settled();
    if (!running_ && !blocking_ && !oursIn_) co_return;
    ++changes_;
    const KillSwitch wanted = this->wanted();
    QPointer<SystemWideAwgEngine> self(this);
    try {
        const KillSwitch now = co_await client_.setKillSwitch(wanted);
        if (!self) co_return;
        setBlocking(now.on);
    } catch (const NetdError &failure) {
        // The rules stay as they were; the next connect sends the preference again.
        qCWarning(lcVpn, "velto-netd kill_switch: %s", failure.what());
    }
}

void SystemWideAwgEngine::lost(const char *why) {
    // While a connect waits, its own answer tells what happened.
    if (!running_ || sequence_.starting()) return;
    qCWarning(lcVpn, "system-wide tunnel down: %s", why);
    running_ = false;
    client_.close();
    publish(VpnState::Disconnected);
}

Task<> SystemWideAwgEngine::connect(EngineConfig config) {
    const std::function<Task<>(std::uint64_t)> starter = [this, &config](std::uint64_t attempt) {
        return start(attempt, config);
    };
    co_await sequence_.run(starter);
}

Task<> SystemWideAwgEngine::start(std::uint64_t attempt, EngineConfig config) {
    ++changes_;
    const KillSwitch killSwitch = wanted();
    std::exception_ptr failure;
    try {
        if (!config.awg) throw VpnException(Failure(FailureCode::AwgConfigInvalid));
        QString conf = QString::fromStdString(config.awg->conf);
        if (killSwitch.on) conf = co_await withAddresses(conf);
        // A disconnect while the names were looked up calls the connect off.
        if (sequence_.current(attempt)) {
            // The table goes in before the tunnel, and a drop leaves it in.
            if (killSwitch.on) setBlocking(true);
            // A tunnel of ours that is up is replaced by the daemon, without going down first.
            const NetdTunnel tunnel = co_await client_.connect(conf, killSwitch);
            qCInfo(lcVpn, "system-wide tunnel up on %s, MTU %d%s", qPrintable(tunnel.interface), tunnel.mtu,
                   killSwitch.on ? ", kill switch on" : "");
            running_ = true;
            setBlocking(killSwitch.on);
        }
    } catch (const NetdError &refused) {
        failure = std::make_exception_ptr(connectFailure(refused));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // A refused connect leaves no tunnel up; a connection kept would hold nothing. Whether
    // a kill switch's table stayed, the daemon says; unasked, the block is taken as in.
    running_ = false;
    client_.close();
    if (blocking_) {
        co_await learn();
        client_.close();
    }
    std::rethrow_exception(failure);
}

Task<> SystemWideAwgEngine::disconnect() {
    sequence_.overtake();
    if (sequence_.starting() || running_ || blocking_) publish(VpnState::Disconnecting);
    co_await sequence_.settled();
    if (running_ || blocking_) {
        running_ = false;
        ++changes_;
        QPointer<SystemWideAwgEngine> self(this);
        try {
            // On the tunnel's own connection, or on a new one for a block that outlived it.
            co_await client_.lift();
            if (self) {
                oursIn_ = false;
                setBlocking(false);
            }
        } catch (const NetdError &failure) {
            // The connection is closed then, which takes the tunnel down too; a kill switch's
            // table stays, and so does blocking().
            qCWarning(lcVpn, "velto-netd disconnect: %s", failure.what());
        }
        if (!self) co_return;
    }
    publish(VpnState::Disconnected);
}

Task<> SystemWideAwgEngine::shutdown() {
    sequence_.overtake();
    if (sequence_.starting() || running_) publish(VpnState::Disconnecting);
    co_await sequence_.settled();
    if (running_ && !blocking_) {
        running_ = false;
        try {
            co_await client_.disconnect();
        } catch (const NetdError &failure) {
            qCWarning(lcVpn, "velto-netd disconnect: %s", failure.what());
        }
    }
    // The daemon takes the tunnel down when the connection closes and keeps a kill switch's
    // table: the machine stays closed after the app, until the user's disconnect.
    running_ = false;
    client_.close();
    publish(VpnState::Disconnected);
}

} // namespace velto
