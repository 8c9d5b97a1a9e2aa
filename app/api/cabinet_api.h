#pragma once

#include "api/account_client.h"
#include "api/billing.h"
#include "api/http.h"
#include "api/models.h"
#include "async/task.h"
#include "auth/token_store.h"
#include "json/json.h"
#include "platform/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velto {

// The one client of the account service: JSON over HTTPS to an ordered list of base URLs,
// falling back from one to the next when the network fails, with the stored access token
// renewed once per call. Every refusal becomes an ApiException; a malformed answer a
// FormatError.
class CabinetApi final : public AccountClient {
public:
    // Takes the base URLs and the CA file from the settings; performs no I/O.
    CabinetApi(SecureTokenStore &store, const Settings &settings);

    Task<Me> me() override;
    Task<Subscription> subscription() override;
    Task<TrialInfo> trialInfo() override;
    Task<> activateTrial() override;
    Task<TrafficUsage> refreshTraffic() override;
    Task<> freezeSubscription();
    Task<> unfreezeSubscription();
    Task<DevicesInfo> devices();
    Task<> deleteDevice(QString hwid);
    Task<ConnectionLink> connectionLink();
    Task<ReferralInfo> referral();
    // True when the address belongs to another account (the service asks for a merge).
    Task<bool> linkEmail(QString email, QString password);
    Task<> resendVerification();

    // Sign-in: every call that obtains tokens stores them before it returns.
    Task<AuthTokens> emailLogin(QString email, QString password);
    // True when the address must be confirmed before the first sign-in. An empty invite code
    // or document list is left out of the request.
    Task<bool> registerEmail(QStringList acceptedDocuments, QString email, QString password,
                             std::optional<QString> inviteCode);
    // The documents a new user must accept; empty when none is required.
    Task<QStringList> legalConsentDocuments();
    Task<> forgotPassword(QString email);
    Task<DeepLinkToken> requestDeepLink();
    // Absent while the user has not confirmed in Telegram yet.
    Task<std::optional<AuthTokens>> pollDeepLink(QString token);
    // Removes the stored tokens whether or not the service could be told.
    Task<> logout() override;

    // Tariffs, renewal, balance and promo codes.
    Task<std::vector<Tariff>> tariffs();
    // Absent when the service offers no quotes.
    Task<std::optional<TariffQuote>> tariffQuote(std::int64_t tariffId, std::int64_t periodDays,
                                                 std::optional<std::int64_t> deviceLimit,
                                                 std::optional<std::int64_t> extraGb);
    // `checkoutId` is made once per purchase attempt, so a repeated request is not paid twice.
    Task<> purchaseTariff(QString checkoutId, std::int64_t tariffId, std::int64_t periodDays,
                          std::optional<std::int64_t> deviceLimit, std::optional<std::int64_t> extraGb);
    Task<std::vector<RenewalOption>> renewalOptions();
    // The subscription's new end, when the service says.
    Task<std::optional<QDateTime>> renew(std::int64_t periodDays);
    Task<std::vector<PaymentMethod>> paymentMethods();
    // The payment page to open in the browser.
    Task<QUrl> topUp(std::int64_t amountKopeks, QString methodId, std::optional<QString> optionId);
    Task<PromoResult> activatePromo(QString code);

    // Support desk, account deletion and FAQ.
    Task<std::vector<Ticket>> tickets() override;
    Task<TicketDetail> ticket(std::int64_t id);
    Task<TicketDetail> createTicket(QString title, QString message);
    Task<> replyTicket(std::int64_t id, QString message);
    // Travels as a support ticket, or as an answer in the open one when only one may be open.
    Task<> requestAccountDeletion();
    Task<std::vector<FaqItem>> faq();

    SecureTokenStore &tokenStore() override { return store_; }

private:
    // One exchange with base-URL fallback; any status is returned.
    Task<HttpResponse> send(QByteArray method, QString path, bool auth, std::optional<Json> body);
    // An object call: 2xx gives the body as an object, 401 is refreshed once.
    Task<Json> json(QByteArray method, QString path, bool auth = true, std::optional<Json> body = std::nullopt,
                    bool retried = false);
    // A list call: authenticated GET, 200 only; a body that is not an array reads as [].
    Task<Json> list(QString path, bool retried = false);
    Task<bool> refresh();

    static Json decode(const HttpResponse &answer);
    static QString detail(const HttpResponse &answer);
    static std::optional<QString> code(const HttpResponse &answer);
    static std::optional<Json> detailMap(const HttpResponse &answer);

    HttpClient http_;
    QStringList bases_;
    SecureTokenStore &store_;
    std::size_t baseIndex_ = 0;
};

} // namespace velto
