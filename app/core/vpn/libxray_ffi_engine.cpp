#include "vpn/libxray_ffi_engine.h"

#include "log/log.h"
#include "platform/install_paths.h"

#include "vpn/desktop_config.h"

#include <QCoro/QCoroFuture>
#include <QLibrary>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace velto {
namespace {

using CGoInvoke = char *(*)(char *);
using CGoFree = void (*)(char *);

// What one call into the core gave: a message, or a fault that is no message at all.
struct CoreAnswer {
    std::optional<QString> message;
    QString fault;
};

// Loaded libraries stay loaded for the life of the process: a core started by one call is
// stopped by a later one.
QLibrary *loadedLibrary(const QString &path) {
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<QLibrary>> libraries;
    QMutexLocker lock(&mutex);
    auto &library = libraries[path];
    if (!library) library = std::make_unique<QLibrary>(path);
    if (!library->isLoaded() && !library->load()) return nullptr;
    return library.get();
}

CoreAnswer callCore(const QString &libPath, const std::string &request) {
    QLibrary *library = loadedLibrary(libPath);
    if (!library) return {QStringLiteral("не найдено ядро (%1)").arg(libPath), {}};
    auto invoke = reinterpret_cast<CGoInvoke>(library->resolve("CGoInvoke"));
    auto release = reinterpret_cast<CGoFree>(library->resolve("CGoFree"));
    if (!invoke || !release) return {std::nullopt, QStringLiteral("ошибка ядра (нет функции CGoInvoke или CGoFree)")};

    // The core takes a C-heap buffer; it is ours to release on every path.
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char *>(std::malloc(request.size() + 1)), &std::free);
    if (!buffer) return {std::nullopt, QStringLiteral("ошибка ядра (нет памяти)")};
    std::memcpy(buffer.get(), request.c_str(), request.size() + 1);

    char *answer = invoke(buffer.get());
    if (!answer) return {QStringLiteral("пустой ответ ядра"), {}};
    const std::string text(answer);
    release(answer);

    const Json decoded = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (decoded.is_discarded()) return {std::nullopt, QStringLiteral("ошибка ядра (ответ не JSON)")};
    if (!decoded.is_object()) return {QStringLiteral("ошибка ядра"), {}};
    if (decoded.value("success", Json()) == true) return {};
    const Json error = decoded.value("error", Json());
    if (error.is_string()) return {QString::fromStdString(error.get<std::string>()), {}};
    return {QStringLiteral("ошибка ядра"), {}};
}

} // namespace

LibXrayFfiEngine::LibXrayFfiEngine(QString libPath, AwgLauncher &launcher, QObject *parent)
    : VpnEngine(parent), libPath_(std::move(libPath)), launcher_(launcher) {
    QObject::connect(&launcher_, &AwgLauncher::ended, this, [this] { startDetached(helperEnded(), "helper ended"); });
}

// The core still runs, but its way out through the helper is gone: the tunnel is down.
Task<> LibXrayFfiEngine::helperEnded() {
    if (!xrayRunning_) co_return;
    qCWarning(lcVpn, "the AmneziaWG helper ended by itself");
    co_await disconnect();
}

QString LibXrayFfiEngine::defaultLibraryPath() {
#if defined(Q_OS_WIN)
    return locatePart({}, QStringLiteral("libXray.dll"));
#else
    return locatePart({}, QStringLiteral("libXray.so"));
#endif
}

Task<std::optional<QString>> LibXrayFfiEngine::invoke(QString method, Json payload) {
    Json request = Json::object();
    request["apiVersion"] = 3;
    request["method"] = method.toStdString();
    request["payload"] = std::move(payload);
    const CoreAnswer answer = co_await QtConcurrent::run(callCore, libPath_, request.dump());
    if (!answer.fault.isEmpty()) throw VpnException(answer.fault);
    co_return std::optional<QString>(answer.message);
}

Task<> LibXrayFfiEngine::connect(EngineConfig config) {
    const std::function<Task<>(std::uint64_t)> starter = [this, &config](std::uint64_t) { return start(config); };
    co_await sequence_.run(starter);
}

Task<> LibXrayFfiEngine::start(EngineConfig config) {
    try {
        co_await startCore(std::move(config));
        xrayRunning_ = true;
    } catch (const VpnException &) {
        launcher_.stop();
        throw;
    } catch (const std::exception &other) {
        launcher_.stop();
        throw VpnException(QString::fromUtf8(other.what()));
    } catch (...) {
        launcher_.stop();
        throw;
    }
}

Task<> LibXrayFfiEngine::startCore(EngineConfig config) {
    if (xrayRunning_) {
        try {
            co_await invoke(QStringLiteral("stopXray"), Json::object());
        } catch (const VpnException &) {
            // A failed stop must not keep the new configuration from starting.
        }
    }
    launcher_.stop();

    if (!config.core.is_object()) throw VpnException(QStringLiteral("конфигурация не JSON-объект"));

    if (config.awg) {
        std::optional<QString> message = co_await launcher_.start(*config.awg);
        if (message) throw VpnException(*message);
    }

    // The one place where the core's configuration becomes text.
    Json payload = Json::object();
    payload["xrayJson"] = windowsTunConfig(std::move(config.core)).dump();
    std::optional<QString> failure = co_await invoke(QStringLiteral("runXray"), std::move(payload));
    if (failure) throw VpnException(*failure);
}

Task<> LibXrayFfiEngine::disconnect() {
    sequence_.overtake();
    if (sequence_.starting() || xrayRunning_) publish(VpnState::Disconnecting);
    // A start in progress finishes first; what it started is stopped here.
    co_await sequence_.settled();
    if (xrayRunning_) {
        try {
            co_await invoke(QStringLiteral("stopXray"), Json::object());
        } catch (const VpnException &) {
            // The stop's answer is never examined.
        }
        launcher_.stop();
        xrayRunning_ = false;
    }
    publish(VpnState::Disconnected);
}

} // namespace velto
