#pragma once

#include "api/account_client.h"
#include "api/http.h"
#include "api/models.h"
#include "async/task.h"
#include "auth/token_store.h"
#include "json/json.h"
#include "platform/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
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
    Task<std::vector<Ticket>> tickets() override;
    // Signs in with e-mail and password; the tokens are stored before this returns.
    Task<AuthTokens> emailLogin(QString email, QString password);
    Task<> logout() override;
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
