#include "fakes.h"

namespace velto::testing {

Task<Me> FakeAccount::me() {
    ++meCalls;
    co_return co_await meReply.give();
}
Task<Subscription> FakeAccount::subscription() { co_return co_await subscriptionReply.give(); }
Task<TrialInfo> FakeAccount::trialInfo() {
    ++trialCalls;
    co_return co_await trialReply.give();
}
Task<std::vector<Ticket>> FakeAccount::tickets() { co_return co_await ticketsReply.give(); }
Task<> FakeAccount::activateTrial() { co_await activateReply.give(); }
Task<TrafficUsage> FakeAccount::refreshTraffic() {
    ++trafficCalls;
    co_return co_await trafficReply.give();
}
Task<> FakeAccount::logout() {
    ++logoutCalls;
    co_await tokens_.clear();
    co_await logoutReply.give();
}

Task<std::string> FakeSubscriptions::fetchBody(QString url) {
    fetchedUrls << url;
    co_return co_await bodyReply.give();
}

Task<std::vector<Location>> FakeSubscriptions::fetchAwg(QString url) {
    awgUrls << url;
    co_return std::vector<Location>(awg);  // a copy: QCoro moves from an lvalue given to co_return
}

Task<ProbeResult> FakeProbe::probeThroughVpn() {
    ++calls;
    co_return co_await reply.give();
}

void FakeEngine::emitState(VpnState state) {
    emitted.push_back(state);
    publish(state);
}

Task<> FakeEngine::connect(std::string config) {
    configs.push_back(config);
    emitState(VpnState::Connecting);
    if (connectGate) co_await connectGate->wait();
    if (!failWith.isEmpty()) {
        emitState(VpnState::Error);
        throw VpnException(failWith);
    }
    running = true;
    emitState(VpnState::Connected);
}

Task<> FakeEngine::disconnect() {
    ++disconnectCalls;
    if (running) {
        emitState(VpnState::Disconnecting);
        if (disconnectGate) co_await disconnectGate->wait();
        running = false;
    }
    emitState(VpnState::Disconnected);
}

} // namespace velto::testing
