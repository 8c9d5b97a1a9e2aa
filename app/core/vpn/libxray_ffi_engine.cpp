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

// What one call into the core gave: a message (the core's own words, or a failure of ours),
// or a fault that is no message at all.
struct CoreAnswer {
    std::optional<QString> message;
    std::optional<Failure> failure;
    std::optional<Failure> fault;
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
    if (!library) return {{}, Failure(FailureCode::CoreMissing, {{QStringLiteral("path"), libPath}}), {}};
    auto invoke = reinterpret_cast<CGoInvoke>(library->resolve("CGoInvoke"));
    auto release = reinterpret_cast<CGoFree>(library->resolve("CGoFree"));
    if (!invoke || !release) return {{}, {}, Failure(FailureCode::CoreNoFunctions)};

    // The core takes a C-heap buffer; it is ours to release on every path.
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char *>(std::malloc(request.size() + 1)),
                                                       &std::free);
    if (!buffer) return {{}, {}, Failure(FailureCode::CoreNoMemory)};
    std::memcpy(buffer.get(), request.c_str(), request.size() + 1);

    char *answer = invoke(buffer.get());
    if (!answer) return {{}, Failure(FailureCode::CoreEmptyAnswer), {}};
    const std::string text(answer);
    release(answer);

    const Json decoded = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (decoded.is_discarded()) return {{}, {}, Failure(FailureCode::CoreAnswerNotJson)};
    if (!decoded.is_object()) return {{}, Failure(FailureCode::CoreFailed), {}};
    if (decoded.value("success", Json()) == true) return {};
    const Json error = decoded.value("error", Json());
    if (error.is_string()) return {QString::fromStdString(error.get<std::string>()), {}, {}};
    return {{}, Failure(FailureCode::CoreFailed), {}};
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

Task<std::optional<VpnException>> LibXrayFfiEngine::invoke(QString method, Json payload) {
    Json request = Json::object();
    request["apiVersion"] = 3;
    request["method"] = method.toStdString();
    request["payload"] = std::move(payload);
    const CoreAnswer answer = co_await QtConcurrent::run(callCore, libPath_, request.dump());
    if (answer.fault) throw VpnException(*answer.fault);
    std::optional<VpnException> refusal;
    if (answer.failure)
        refusal.emplace(*answer.failure);
    else if (answer.message)
        refusal.emplace(*answer.message);
    co_return refusal;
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
        // A failure of ours keeps its code; any other speaks for itself.
        auto *coded = dynamic_cast<const CodedFailure *>(&other);
        if (coded && coded->failure) throw VpnException(*coded->failure);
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

    if (!config.core.is_object()) throw VpnException(Failure(FailureCode::ConfigNotObject));

    if (config.awg) {
        std::optional<Failure> failure = co_await launcher_.start(*config.awg);
        if (failure) throw VpnException(*failure);
    }

    // The one place where the core's configuration becomes text.
    Json payload = Json::object();
    payload["xrayJson"] = windowsTunConfig(std::move(config.core)).dump();
    std::optional<VpnException> refusal = co_await invoke(QStringLiteral("runXray"), std::move(payload));
    if (refusal) throw *refusal;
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
