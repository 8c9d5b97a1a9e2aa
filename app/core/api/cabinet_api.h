#pragma once

#include "api/account_client.h"
#include "api/billing.h"
#include "api/http.h"
#include "api/models.h"
#include "async/one_shot.h"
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
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace velto {

// The one client of the account service: JSON over HTTPS to an ordered list of base URLs,
// falling back from one to the next when the network fails, with the stored access token
// renewed by one refresh at a time (the service rotates refresh tokens, so a second refresh
// with the same token would be refused and sign the user out). Every refusal becomes an
// ApiException; a malformed answer a FormatError.
class CabinetApi final : public AccountClient {
public:
    // Takes the base URLs and the CA file from the settings; performs no I/O.
    CabinetApi(SecureTokenStore &store, const Settings &settings);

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

private:
    // The one token refresh in flight; calls that meet 401 meanwhile wait for its outcome.
    struct RefreshFlight {
        OneShot settled;
        bool renewed = false;
        // The service holds nothing of the session any more: it refused the refresh token, or
        // the tokens it issued after a sign-out or sign-in were ended at once.
        bool ended = false;
        std::exception_ptr failure;
    };

    // One exchange with base-URL fallback; any status is returned. The bearer goes with it
    // when given. A request that must not reach the service twice (repeatable false) goes to
    // the next base URL only when it cannot have reached the one before.
    Task<HttpResponse> send(QByteArray method, QString path, std::optional<QString> bearer, std::optional<Json> body,
                            bool repeatable = true);
    // With the stored access token; a 401 is repeated once after the tokens were renewed.
    Task<HttpResponse> authorized(QByteArray method, QString path, std::optional<Json> body);
    // With the stored access token, if `auth`; a 401 is passed on as it is.
    Task<HttpResponse> direct(QByteArray method, QString path, bool auth, std::optional<Json> body);
    // An object call: 2xx gives the body as an object.
    Task<Json> json(QByteArray method, QString path, bool auth = true, std::optional<Json> body = std::nullopt);
    // A list call: authorized GET, 200 only; a body that is not an array reads as [].
    Task<Json> list(QString path);
    Task<std::optional<QString>> accessToken();
    // True when the tokens that replace the rejected access token are stored: by the refresh in
    // flight, by one that ended meanwhile, or by a refresh started here.
    Task<bool> renewAfter(std::optional<QString> rejected);
    // Sets the flight's outcome; a refusal other than of the refresh token itself throws.
    Task<> refresh(RefreshFlight &flight);
    // Any answer but 2xx fails: the service may still hold the session.
    Task<> endSession(std::optional<QString> bearer);

    static Json decode(const HttpResponse &answer);
    static QString detail(const HttpResponse &answer);
    static std::optional<QString> code(const HttpResponse &answer);
    static std::optional<Json> detailMap(const HttpResponse &answer);

    HttpClient http_;
    QStringList bases_;
    SecureTokenStore &store_;
    std::size_t baseIndex_ = 0;
    std::shared_ptr<RefreshFlight> refreshing_;
    // Moves on at every sign-out and sign-in: a refresh or a call begun before belongs to a
    // session that is over, and must neither store tokens nor use the new ones.
    std::uint64_t session_ = 0;
};

} // namespace velto
