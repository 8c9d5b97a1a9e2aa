#pragma once

#include "api/account_client.h"
#include "gate.h"
#include "update/update_source.h"
#include "vpn/connectivity_probe.h"
#include "vpn/subscription_source.h"
#include "vpn/vpn_engine.h"

#include <exception>
#include <string>
#include <vector>

namespace velto::testing {

// One canned answer: a value or a failure, optionally held back by a gate.
template <typename T>
struct Reply {
    T value{};
    std::exception_ptr failure;
    Gate *gate = nullptr;

    Task<T> give() const {
        Reply copy = *this;
        if (copy.gate) co_await copy.gate->wait();
        if (copy.failure) std::rethrow_exception(copy.failure);
        co_return copy.value;
    }
};

template <typename E>
std::exception_ptr failure(E e) {
    return std::make_exception_ptr(std::move(e));
}

class FakeAccount final : public AccountClient {
public:
    explicit FakeAccount(SecureTokenStore &tokens) : tokens_(tokens) {}

    Task<Me> me() override;
    Task<Subscription> subscription() override;
    Task<TrialInfo> trialInfo() override;
    Task<std::vector<Ticket>> tickets() override;
    Task<> activateTrial() override;
    Task<TrafficUsage> refreshTraffic() override;
    Task<> logout() override;
    SecureTokenStore &tokenStore() override { return tokens_; }

    Reply<Me> meReply;
    Reply<Subscription> subscriptionReply;
    Reply<TrialInfo> trialReply;
    Reply<std::vector<Ticket>> ticketsReply;
    Reply<bool> activateReply;
    Reply<TrafficUsage> trafficReply;
    Reply<bool> logoutReply;
    int meCalls = 0;
    int trialCalls = 0;
    int trafficCalls = 0;
    int logoutCalls = 0;

private:
    SecureTokenStore &tokens_;
};

class FakeSubscriptions final : public SubscriptionSource {
public:
    Task<std::string> fetchBody(QString url) override;
    Task<std::vector<Location>> fetchAwg(QString url) override;

    Reply<std::string> bodyReply;
    std::vector<Location> awg;
    QStringList fetchedUrls;
    QStringList awgUrls;
};

class FakeUpdates final : public UpdateSource {
public:
    Task<std::optional<AppUpdate>> check() override { co_return co_await reply.give(); }
    Reply<std::optional<AppUpdate>> reply;
};

class FakeProbe final : public ConnectivityProbe {
public:
    Task<ProbeResult> probeThroughVpn() override;
    Reply<ProbeResult> reply;
    int calls = 0;
};

// An engine that behaves as the real one does towards its listeners: states are queued,
// a reconnection passes through connecting, a stop is reported only for a running core.
class FakeEngine final : public VpnEngine {
public:
    Task<> connect(std::string config) override;
    Task<> disconnect() override;

    std::vector<std::string> configs;  // every configuration given to connect
    std::vector<VpnState> emitted;
    QString failWith;                  // non-empty: connect fails with this message
    Gate *connectGate = nullptr;
    Gate *disconnectGate = nullptr;
    bool running = false;
    int disconnectCalls = 0;

private:
    void emitState(VpnState state);
};

} // namespace velto::testing
