#include "fakes.h"

#include <algorithm>

namespace velto::testing {

namespace {

// Unset optionals become "-", so the recorded call keeps one space-separated slot per argument:
// deviceLimit 3 with extraGb unset gives "3 -".
QString number(std::optional<std::int64_t> value) { return value ? QString::number(*value) : QStringLiteral("-"); }

} // namespace

int FakeAccount::count(const QString &operation) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const QString &call) {
        // Matches either the bare name or the name followed by a space, so count("renew") skips
        // "renewalOptions" but counts "renew 30".
        return call == operation || call.startsWith(operation + u' ');
    }));
}

Task<Me> FakeAccount::me() {
    // The call is recorded before the reply is awaited, so a call held at a gate is already
    // visible in calls; every operation below follows this order.
    record(QStringLiteral("me"));
    co_return co_await meReply.give();
}
Task<Subscription> FakeAccount::subscription() {
    record(QStringLiteral("subscription"));
    co_return co_await subscriptionReply.give();
}
Task<TrialInfo> FakeAccount::trialInfo() {
    record(QStringLiteral("trialInfo"));
    co_return co_await trialReply.give();
}
Task<> FakeAccount::activateTrial() {
    record(QStringLiteral("activateTrial"));
    co_await activateReply.give();
}
Task<TrafficUsage> FakeAccount::refreshTraffic() {
    record(QStringLiteral("refreshTraffic"));
    co_return co_await trafficReply.give();
}
Task<> FakeAccount::freezeSubscription() {
    record(QStringLiteral("freezeSubscription"));
    co_await freezeReply.give();
}
Task<> FakeAccount::unfreezeSubscription() {
    record(QStringLiteral("unfreezeSubscription"));
    co_await unfreezeReply.give();
}
Task<DevicesInfo> FakeAccount::devices() {
    record(QStringLiteral("devices"));
    co_return co_await devicesReply.give();
}
Task<> FakeAccount::deleteDevice(QString hwid) {
    record(QStringLiteral("deleteDevice ") + hwid);
    co_await deleteDeviceReply.give();
}
Task<ConnectionLink> FakeAccount::connectionLink() {
    record(QStringLiteral("connectionLink"));
    co_return co_await connectionLinkReply.give();
}
Task<ReferralInfo> FakeAccount::referral() {
    record(QStringLiteral("referral"));
    co_return co_await referralReply.give();
}
// The password is neither recorded nor checked; only the email appears in the call.
Task<bool> FakeAccount::linkEmail(QString email, QString) {
    record(QStringLiteral("linkEmail ") + email);
    co_return co_await linkEmailReply.give();
}
Task<> FakeAccount::resendVerification() {
    record(QStringLiteral("resendVerification"));
    co_await resendReply.give();
}
Task<AuthTokens> FakeAccount::emailLogin(QString email, QString) {
    record(QStringLiteral("emailLogin ") + email);
    // If the reply fails, the exception leaves before the write, so nothing reaches the token
    // store.
    const AuthTokens tokens = co_await emailLoginReply.give();
    co_await tokens_.write(tokens);
    co_return AuthTokens(tokens);
}
Task<bool> FakeAccount::registerEmail(QStringList documents, QString email, QString, std::optional<QString> invite) {
    // With email x@y, documents {a, b} and no invite this records "registerEmail x@y [a,b] -".
    record(QStringLiteral("registerEmail %1 [%2] %3")
               .arg(email, documents.join(u','), invite.value_or(QStringLiteral("-"))));
    co_return co_await registerReply.give();
}
Task<QStringList> FakeAccount::legalConsentDocuments() {
    record(QStringLiteral("legalConsentDocuments"));
    co_return co_await documentsReply.give();
}
Task<> FakeAccount::forgotPassword(QString email) {
    record(QStringLiteral("forgotPassword ") + email);
    co_await forgotReply.give();
}
Task<DeepLinkToken> FakeAccount::requestDeepLink() {
    record(QStringLiteral("requestDeepLink"));
    co_return co_await deepLinkReply.give();
}
Task<std::optional<AuthTokens>> FakeAccount::pollDeepLink(QString token) {
    // Earlier polls are counted before this one is recorded, so the first poll reads index 0.
    const std::size_t polled = std::size_t(count(QStringLiteral("pollDeepLink")));
    record(QStringLiteral("pollDeepLink ") + token);
    // The index is clamped to the last reply: with two replies the third poll has polled 2 and
    // takes min(2, 1) = 1. pollReplies must hold at least one reply, as its default does.
    const Reply<std::optional<AuthTokens>> reply = pollReplies[std::min(polled, pollReplies.size() - 1)];
    const std::optional<AuthTokens> tokens = co_await reply.give();
    // An empty answer means the link is not confirmed yet and leaves the store untouched.
    if (tokens) co_await tokens_.write(*tokens);
    co_return std::optional<AuthTokens>(tokens);
}
Task<> FakeAccount::logout() {
    record(QStringLiteral("logout"));
    // The store is cleared before the reply is awaited, so it is empty even when logoutReply
    // fails.
    co_await tokens_.clear();
    co_await logoutReply.give();
}
Task<std::vector<Tariff>> FakeAccount::tariffs() {
    record(QStringLiteral("tariffs"));
    co_return co_await tariffsReply.give();
}
Task<std::optional<TariffQuote>> FakeAccount::tariffQuote(std::int64_t tariffId, std::int64_t periodDays,
                                                          std::optional<std::int64_t> deviceLimit,
                                                          std::optional<std::int64_t> extraGb) {
    // QString::arg fills the lowest remaining marker each time: tariff 2, 30 days, no device limit
    // and 10 GB give "tariffQuote 2 30 - 10".
    record(QStringLiteral("tariffQuote %1 %2 %3 %4")
               .arg(tariffId)
               .arg(periodDays)
               .arg(number(deviceLimit), number(extraGb)));
    co_return co_await quoteReply.give();
}
Task<> FakeAccount::purchaseTariff(QString checkoutId, std::int64_t tariffId, std::int64_t periodDays,
                                   std::optional<std::int64_t> deviceLimit, std::optional<std::int64_t> extraGb) {
    record(QStringLiteral("purchaseTariff %1 %2 %3 %4 %5")
               .arg(checkoutId)
               .arg(tariffId)
               .arg(periodDays)
               .arg(number(deviceLimit), number(extraGb)));
    co_await purchaseReply.give();
}
Task<std::vector<RenewalOption>> FakeAccount::renewalOptions() {
    record(QStringLiteral("renewalOptions"));
    co_return co_await renewalOptionsReply.give();
}
Task<std::optional<QDateTime>> FakeAccount::renew(std::int64_t periodDays) {
    record(QStringLiteral("renew %1").arg(periodDays));
    co_return co_await renewReply.give();
}
Task<std::vector<PaymentMethod>> FakeAccount::paymentMethods() {
    record(QStringLiteral("paymentMethods"));
    co_return co_await paymentMethodsReply.give();
}
Task<QUrl> FakeAccount::topUp(std::int64_t amountKopeks, QString methodId, std::optional<QString> optionId) {
    // A missing option is recorded as "-", keeping three arguments after the name.
    record(QStringLiteral("topUp %1 %2 %3").arg(amountKopeks).arg(methodId, optionId.value_or(QStringLiteral("-"))));
    co_return co_await topUpReply.give();
}
Task<PromoResult> FakeAccount::activatePromo(QString code) {
    record(QStringLiteral("activatePromo ") + code);
    co_return co_await promoReply.give();
}
Task<std::vector<Ticket>> FakeAccount::tickets() {
    record(QStringLiteral("tickets"));
    co_return co_await ticketsReply.give();
}
Task<TicketDetail> FakeAccount::ticket(std::int64_t id) {
    record(QStringLiteral("ticket %1").arg(id));
    co_return co_await ticketReply.give();
}
Task<TicketDetail> FakeAccount::createTicket(QString title, QString message) {
    record(QStringLiteral("createTicket %1 %2").arg(title, message));
    co_return co_await createTicketReply.give();
}
Task<> FakeAccount::replyTicket(std::int64_t id, QString message) {
    record(QStringLiteral("replyTicket %1 %2").arg(id).arg(message));
    co_await replyTicketReply.give();
}
Task<> FakeAccount::requestAccountDeletion() {
    record(QStringLiteral("requestAccountDeletion"));
    co_await deletionReply.give();
}
Task<std::vector<FaqItem>> FakeAccount::faq() {
    record(QStringLiteral("faq"));
    co_return co_await faqReply.give();
}
// Reads the token store directly; it records no call and uses no reply.
Task<bool> FakeAccount::hasStoredSignIn() { co_return (co_await tokens_.read()).has_value(); }

Task<std::string> FakeSubscriptions::fetchBody(QString url) {
    // The URL is recorded before the body reply is awaited.
    fetchedUrls << url;
    co_return co_await bodyReply.give();
}

Task<std::vector<Location>> FakeSubscriptions::fetchAwg(QString url) {
    // Answers at once with the current awg list: no gate and no failure apply here.
    awgUrls << url;
    co_return std::vector<Location>(awg); // a copy: QCoro moves from an lvalue given to co_return
}

Task<CheckResult> FakeChecker::checkThroughVpn() {
    // Counted before the reply, so a check held at a gate is already counted.
    ++calls;
    co_return co_await reply.give();
}

void FakeEngine::emitState(VpnState state) {
    emitted.push_back(state);
    // Each state is recorded in emitted, then published to the engine's listeners.
    publish(state);
}

void FakeEngine::setBlocking(bool on) {
    // A repeated value changes nothing and emits no killSwitchChanged.
    if (block == on) return;
    block = on;
    emit killSwitchChanged();
}

Task<> FakeEngine::checkKillSwitch() {
    // A block left from before is found only while the engine is stopped.
    if (blockLeft && !running) setBlocking(true);
    co_return;
}

Task<> FakeEngine::applyKillSwitch() {
    // With no preference function the default KillSwitch is used.
    const KillSwitch wanted = killSwitch ? killSwitch() : KillSwitch{};
    applied.push_back(wanted);
    // A stopped engine with no block ignores the preference; otherwise block follows wanted.on, so
    // a block can be lifted even while stopped.
    if (running || block) setBlocking(wanted.on);
    co_return;
}

Task<> FakeEngine::shutdown() {
    ++shutdownCalls;
    // Without a block there is nothing to keep: the plain disconnect.
    if (!block) {
        // Goes through disconnect, so disconnectCalls also grows.
        co_await disconnect();
        co_return;
    }
    // Disconnecting is emitted only for a running engine; block is left as it is.
    if (running) {
        emitState(VpnState::Disconnecting);
        running = false;
    }
    emitState(VpnState::Disconnected);
}

Task<> FakeEngine::connect(EngineConfig config) {
    configs.push_back(config);
    // The preference is read at connect time, and a block is raised before Connecting is emitted.
    const KillSwitch wanted = killSwitch ? killSwitch() : KillSwitch{};
    connectSwitches.push_back(wanted);
    if (wanted.on) setBlocking(true);
    emitState(VpnState::Connecting);
    // A test can hold connect here, between Connecting and the outcome.
    if (connectGate) co_await connectGate->wait();
    // The failure is always reported as Error before the throw; when both are set, failWithCode
    // wins over the message. running and a block raised above are left as they were.
    if (!failWith.isEmpty() || failWithCode) {
        emitState(VpnState::Error);
        if (failWithCode) throw VpnException(*failWithCode);
        throw VpnException(failWith);
    }
    running = true;
    emitState(VpnState::Connected);
}

void FakeEngine::drop() {
    // block is left untouched, so a kill switch block survives the drop.
    running = false;
    emitState(VpnState::Disconnected);
}

Task<> FakeEngine::disconnect() {
    ++disconnectCalls;
    // An idle engine without a block skips Disconnecting and only reports Disconnected.
    if (running || block) {
        emitState(VpnState::Disconnecting);
        if (disconnectGate) co_await disconnectGate->wait();
        running = false;
        setBlocking(false);
    }
    emitState(VpnState::Disconnected);
}

} // namespace velto::testing
