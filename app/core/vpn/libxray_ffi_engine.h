#pragma once

#include "json/json.h"
#include "vpn/awg_launcher.h"
#include "vpn/connect_sequence.h"
#include "vpn/vpn_engine.h"

#include <QString>

#include <optional>
#include <string>

namespace velto {

// The VPN engine over the proxy-core library's two C exports ("CGoInvoke", "CGoFree").
// Every call into the core runs on a worker thread; the event loop only awaits it.
class LibXrayFfiEngine final : public VpnEngine {
    Q_OBJECT
public:
    LibXrayFfiEngine(QString libPath, AwgLauncher &launcher, QObject *parent = nullptr);

    // "libXray.dll" on Windows, "libXray.so" elsewhere, beside the running executable, else in the
    // package's library folder.
    static QString defaultLibraryPath();

    // A connect overtaken by a disconnect (or by another connect) returns without reporting
    // connected; what it started is stopped by the call that overtook it.
    Task<> connect(EngineConfig config) override;
    Task<> disconnect() override;

    // Absent on success, else the core's refusal (its message, or ours for an answer that says
    // nothing). Throws on answers that are no message at all (a missing export, text that is
    // not JSON).
    Task<std::optional<VpnException>> invoke(QString method, Json payload);

private:
    // Any failure leaves neither the core nor the helper running and is a VpnException.
    Task<> start(EngineConfig config);
    Task<> startCore(EngineConfig config);
    Task<> helperEnded();

    QString libPath_;
    AwgLauncher &launcher_;
    bool xrayRunning_ = false;
    ConnectSequence sequence_{[this](VpnState state) { publish(state); }};
};

} // namespace velto
