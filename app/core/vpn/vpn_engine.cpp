/*
 * Names each VpnState for the fronts, and delivers engine states through the event loop instead of
 * from inside the emitting call.
 */
#include "vpn/vpn_engine.h"

namespace velto {

QString toString(VpnState state) {
    switch (state) {
    case VpnState::Disconnected: return QStringLiteral("VpnState.disconnected");
    case VpnState::Connecting: return QStringLiteral("VpnState.connecting");
    case VpnState::Connected: return QStringLiteral("VpnState.connected");
    case VpnState::Disconnecting: return QStringLiteral("VpnState.disconnecting");
    case VpnState::Error: return QStringLiteral("VpnState.error");
    }
    return {};
}

// The queued invocation runs on this object's thread after the current call returns, so a listener
// never reenters the engine mid-step.
void VpnEngine::publish(VpnState state) {
    QMetaObject::invokeMethod(
        this, [this, state] { emit stateChanged(state); }, Qt::QueuedConnection);
}

} // namespace velto
