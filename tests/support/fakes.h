#pragma once

#include <functional>

#include "api/account_client.h"
#include "gate.h"
#include "update/update_source.h"
#include "vpn/connection_checker.h"
#include "vpn/subscription_source.h"
#include "vpn/vpn_engine.h"

#include <QStringList>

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

// The account service from canned answers: every operation records its call (name and
// arguments) and gives its reply. Sign-in answers are stored as the real client stores them.
class FakeAccount final : public AccountClient {
public:
    explicit FakeAccount(SecureTokenStore &tokens) : tokens_(tokens) {}

    Task<Me> me() override;
    Task<Subscription> subscription() override;
    Task<TrialInfo> trialInfo() override;
    Task<> activateTrial() override;
    Task<TrafficUsage> refreshTraffic() override;
    Task<> freezeSubscription() override;
    Task<> unfreezeSubscription() override;
    Task<DevicesInfo> devices() override;
    Task<> deleteDevice(QString hwid) override;
    Task<ConnectionLink> connectionLink() override;
    Task<ReferralInfo> referral() override;
    Task<bool> linkEmail(QString email, QString password) override;
    Task<> resendVerification() override;
    Task<AuthTokens> emailLogin(QString email, QString password) override;
    Task<bool> registerEmail(QStringList acceptedDocuments, QString email, QString password,
                             std::optional<QString> inviteCode) override;
    Task<QStringList> legalConsentDocuments() override;
    Task<> forgotPassword(QString email) override;
    Task<DeepLinkToken> requestDeepLink() override;
    Task<std::optional<AuthTokens>> pollDeepLink(QString token) override;
    Task<> logout() override;
    Task<std::vector<Tariff>> tariffs() override;
    Task<std::optional<TariffQuote>> tariffQuote(std::int64_t tariffId, std::int64_t periodDays,
                                                 std::optional<std::int64_t> deviceLimit,
                                                 std::optional<std::int64_t> extraGb) override;
    Task<> purchaseTariff(QString checkoutId, std::int64_t tariffId, std::int64_t periodDays,
                          std::optional<std::int64_t> deviceLimit, std::optional<std::int64_t> extraGb) override;
    Task<std::vector<RenewalOption>> renewalOptions() override;
    Task<std::optional<QDateTime>> renew(std::int64_t periodDays) override;
    Task<std::vector<PaymentMethod>> paymentMethods() override;
    Task<QUrl> topUp(std::int64_t amountKopeks, QString methodId, std::optional<QString> optionId) override;
    Task<PromoResult> activatePromo(QString code) override;
    Task<std::vector<Ticket>> tickets() override;
    Task<TicketDetail> ticket(std::int64_t id) override;
    Task<TicketDetail> createTicket(QString title, QString message) override;
    Task<> replyTicket(std::int64_t id, QString message) override;
    Task<> requestAccountDeletion() override;
    Task<std::vector<FaqItem>> faq() override;
    Task<bool> hasStoredSignIn() override;

    // How many calls of an operation were made ("me", "deleteDevice", ...).
    int count(const QString &operation) const;

    // Every call in order: the operation's name, then its arguments, joined by spaces.
    QStringList calls;

    Reply<Me> meReply;
    Reply<Subscription> subscriptionReply;
    Reply<TrialInfo> trialReply;
    Reply<bool> activateReply;
    Reply<TrafficUsage> trafficReply;
    Reply<bool> freezeReply;
    Reply<bool> unfreezeReply;
    Reply<DevicesInfo> devicesReply;
    Reply<bool> deleteDeviceReply;
    Reply<ConnectionLink> connectionLinkReply;
    Reply<ReferralInfo> referralReply;
    Reply<bool> linkEmailReply;
    Reply<bool> resendReply;
    Reply<AuthTokens> emailLoginReply{AuthTokens{QStringLiteral("access"), QStringLiteral("refresh"), 3600}, nullptr,
                                      nullptr};
    Reply<bool> registerReply;
    Reply<QStringList> documentsReply;
    Reply<bool> forgotReply;
    Reply<DeepLinkToken> deepLinkReply;
    // One answer per poll, in order; the last repeats.
    std::vector<Reply<std::optional<AuthTokens>>> pollReplies{{}};
    Reply<bool> logoutReply;
    Reply<std::vector<Tariff>> tariffsReply;
    Reply<std::optional<TariffQuote>> quoteReply;
    Reply<bool> purchaseReply;
    Reply<std::vector<RenewalOption>> renewalOptionsReply;
    Reply<std::optional<QDateTime>> renewReply;
    Reply<std::vector<PaymentMethod>> paymentMethodsReply;
    Reply<QUrl> topUpReply;
    Reply<PromoResult> promoReply;
    Reply<std::vector<Ticket>> ticketsReply;
    Reply<TicketDetail> ticketReply;
    Reply<TicketDetail> createTicketReply;
    Reply<bool> replyTicketReply;
    Reply<bool> deletionReply;
    Reply<std::vector<FaqItem>> faqReply;

private:
    void record(QString call) { calls << std::move(call); }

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

class FakeChecker final : public ConnectionChecker {
public:
    Task<CheckResult> checkThroughVpn() override;
    Reply<CheckResult> reply;
    int calls = 0;
};

// An engine that behaves as the real one does towards its listeners: states are queued,
// a reconnection passes through connecting, a stop is reported only for a running core.
class FakeEngine final : public VpnEngine {
public:
    Task<> connect(EngineConfig config) override;
    Task<> disconnect() override;
    ConnectionMode mode() const override { return connectionMode; }
    // Closes without lifting the kill switch's block, as the system-wide engine does.
    Task<> shutdown() override;
    // The engine reports the tunnel gone by itself (the core or the helper stopped).
    void drop();

    // The kill switch, as a system-wide engine keeps it: a connect with it on blocks, a drop and
    // shutdown() keep the block, a disconnect lifts it.
    bool blocking() const override { return block; }
    bool hasKillSwitch() const override { return killSwitchService; }
    Task<> checkKillSwitch() override;
    Task<> applyKillSwitch() override;
    void setBlocking(bool on);
    // What connect and applyKillSwitch read (the app's preference); unset: off.
    std::function<KillSwitch()> killSwitch;
    bool block = false;
    bool killSwitchService = false;
    // What checkKillSwitch finds (a block left from before the start).
    bool blockLeft = false;
    std::vector<KillSwitch> connectSwitches; // the kill switch of every connect
    std::vector<KillSwitch> applied;         // every applyKillSwitch, with what it sent
    int shutdownCalls = 0;

    // What mode() reports.
    ConnectionMode connectionMode;

    std::vector<EngineConfig> configs; // every configuration given to connect
    std::vector<VpnState> emitted;
    QString failWith;                    // non-empty: connect fails with this message
    std::optional<Failure> failWithCode; // else this failure
    Gate *connectGate = nullptr;
    Gate *disconnectGate = nullptr;
    bool running = false;
    int disconnectCalls = 0;

private:
    void emitState(VpnState state);
};

} // namespace velto::testing
