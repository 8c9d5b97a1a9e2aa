#pragma once

#include "api/billing.h"
#include "api/models.h"
#include "async/task.h"
#include "auth/token_store.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace velto {

// Every operation of the account service that the state or a screen calls. Every operation
// fails with ApiException (status 0 when the service cannot be reached; 401 when the sign-in
// is no longer valid); a malformed answer with FormatError.
class AccountClient {
public:
    virtual ~AccountClient() = default;

    // Profile, subscription, devices, referral.
    virtual Task<Me> me() = 0;
    virtual Task<Subscription> subscription() = 0;
    virtual Task<TrialInfo> trialInfo() = 0;
    virtual Task<> activateTrial() = 0;
    virtual Task<TrafficUsage> refreshTraffic() = 0;
    virtual Task<> freezeSubscription() = 0;
    virtual Task<> unfreezeSubscription() = 0;
    virtual Task<DevicesInfo> devices() = 0;
    virtual Task<> deleteDevice(QString hwid) = 0;
    virtual Task<ConnectionLink> connectionLink() = 0;
    virtual Task<ReferralInfo> referral() = 0;
    // True when the address belongs to another account (the service asks for a merge).
    virtual Task<bool> linkEmail(QString email, QString password) = 0;
    virtual Task<> resendVerification() = 0;

    // Sign-in: every call that obtains tokens stores them before it returns.
    virtual Task<AuthTokens> emailLogin(QString email, QString password) = 0;
    // True when the address must be confirmed before the first sign-in. An empty invite code
    // or document list is left out of the request.
    virtual Task<bool> registerEmail(QStringList acceptedDocuments, QString email, QString password,
                                     std::optional<QString> inviteCode) = 0;
    // The documents a new user must accept; empty when none is required.
    virtual Task<QStringList> legalConsentDocuments() = 0;
    virtual Task<> forgotPassword(QString email) = 0;
    virtual Task<DeepLinkToken> requestDeepLink() = 0;
    // Absent while the user has not confirmed in Telegram yet.
    virtual Task<std::optional<AuthTokens>> pollDeepLink(QString token) = 0;
    // Signs out on the service and deletes the stored tokens, even when the request fails.
    virtual Task<> logout() = 0;

    // Tariffs, renewal, balance and promo codes.
    virtual Task<std::vector<Tariff>> tariffs() = 0;
    // Absent when the service offers no quotes.
    virtual Task<std::optional<TariffQuote>> tariffQuote(std::int64_t tariffId, std::int64_t periodDays,
                                                         std::optional<std::int64_t> deviceLimit,
                                                         std::optional<std::int64_t> extraGb) = 0;
    // `checkoutId` is made once per purchase attempt, so a repeated request is not paid twice.
    virtual Task<> purchaseTariff(QString checkoutId, std::int64_t tariffId, std::int64_t periodDays,
                                  std::optional<std::int64_t> deviceLimit, std::optional<std::int64_t> extraGb) = 0;
    virtual Task<std::vector<RenewalOption>> renewalOptions() = 0;
    // The subscription's new end, when the service says.
    virtual Task<std::optional<QDateTime>> renew(std::int64_t periodDays) = 0;
    virtual Task<std::vector<PaymentMethod>> paymentMethods() = 0;
    // The payment page to open in the browser.
    virtual Task<QUrl> topUp(std::int64_t amountKopeks, QString methodId, std::optional<QString> optionId) = 0;
    virtual Task<PromoResult> activatePromo(QString code) = 0;

    // Support desk, account deletion and FAQ.
    virtual Task<std::vector<Ticket>> tickets() = 0;
    virtual Task<TicketDetail> ticket(std::int64_t id) = 0;
    virtual Task<TicketDetail> createTicket(QString title, QString message) = 0;
    virtual Task<> replyTicket(std::int64_t id, QString message) = 0;
    // Travels as a support ticket, or as an answer in the open one when only one may be open.
    virtual Task<> requestAccountDeletion() = 0;
    virtual Task<std::vector<FaqItem>> faq() = 0;

    // Whether a sign-in is stored; throws when the stored entry cannot be read.
    virtual Task<bool> hasStoredSignIn() = 0;
};

} // namespace velto
