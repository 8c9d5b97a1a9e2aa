#include "vpn/system_wide_engine.h"

#include "json/json.h"
#include "log/log.h"

namespace velto {
namespace {

// The AmneziaWG configuration text of a location's configuration.
QString awgConf(const std::string &config) {
    const Json decoded = Json::parse(config, nullptr, /*allow_exceptions=*/false);
    const Json awg = decoded.is_object() ? decoded.value("_awg", Json()) : Json();
    const Json conf = awg.is_object() ? awg.value("conf", Json()) : Json();
    if (!conf.is_string()) throw VpnException(QStringLiteral("AmneziaWG: неверная конфигурация"));
    return QString::fromStdString(conf.get<std::string>());
}

} // namespace

SystemWideAwgEngine::SystemWideAwgEngine(NetdClient &client, QObject *parent)
    : SystemWideEngine(parent), client_(client) {
    QObject::connect(&client_, &NetdClient::dropped, this, [this] { lost("the daemon's helper ended"); });
    QObject::connect(&client_, &NetdClient::connectionLost, this, [this] { lost("the daemon's connection ended"); });
}

VpnException SystemWideAwgEngine::unavailableFailure(const NetdError &failure) {
    QString reason = QStringLiteral("netd_why_protocol");
    if (failure.code == QLatin1String("not_running") || failure.code == QLatin1String("no_access")
        || failure.code == QLatin1String("no_answer")) {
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

Task<std::optional<VpnException>> SystemWideAwgEngine::unavailable() {
    try {
        co_await client_.hello();
    } catch (const NetdError &failure) {
        qCInfo(lcVpn, "velto-netd: %s", failure.what());
        co_return unavailableFailure(failure);
    }
    co_return std::nullopt;
}

Task<> SystemWideAwgEngine::startSettled() {
    while (std::shared_ptr<OneShot> starting = starting_) co_await starting->wait();
}

void SystemWideAwgEngine::lost(const char *why) {
    // While a connect waits, its own answer tells what happened.
    if (!running_ || starting_) return;
    qCWarning(lcVpn, "system-wide tunnel down: %s", why);
    running_ = false;
    client_.close();
    publish(VpnState::Disconnected);
}

Task<> SystemWideAwgEngine::connect(std::string config) {
    const std::uint64_t attempt = ++attempt_;
    publish(VpnState::Connecting);
    co_await startSettled();
    if (attempt != attempt_) co_return;
    auto starting = std::make_shared<OneShot>();
    starting_ = starting;
    std::exception_ptr failure;
    try {
        // A tunnel of ours that is up is replaced by the daemon, without going down first.
        const NetdTunnel tunnel = co_await client_.connect(awgConf(config));
        qCInfo(lcVpn, "system-wide tunnel up on %s, MTU %d", qPrintable(tunnel.interface), tunnel.mtu);
        running_ = true;
    } catch (const NetdError &refused) {
        failure = std::make_exception_ptr(connectFailure(refused));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A refused connect leaves nothing of ours up; a connection kept would hold nothing.
        running_ = false;
        client_.close();
    }
    starting_.reset();
    starting->fire();
    if (attempt != attempt_) co_return;
    if (!failure) {
        publish(VpnState::Connected);
        co_return;
    }
    publish(VpnState::Error);
    std::rethrow_exception(failure);
}

Task<> SystemWideAwgEngine::disconnect() {
    ++attempt_;
    if (starting_ || running_) publish(VpnState::Disconnecting);
    co_await startSettled();
    if (running_) {
        running_ = false;
        try {
            co_await client_.disconnect();
        } catch (const NetdError &failure) {
            // The connection is closed then, which takes the tunnel down too.
            qCWarning(lcVpn, "velto-netd disconnect: %s", failure.what());
        }
    }
    publish(VpnState::Disconnected);
}

} // namespace velto
