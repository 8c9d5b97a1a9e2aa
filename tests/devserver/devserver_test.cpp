// velto-devserver as the app's tests meet it: real binary, real TLS, loopback only.

#include "devserver_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace devserver_test {
namespace {

const Json kDemoLogin{{"email", "demo@velto.test"}, {"password", "velto-demo"}};
// Sent as User-Agent where a test needs the app's form of the subscription body.
const char *kAppAgent = "VeltoVPN/0.4.1/windows";

std::string readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the file as raw bytes; a missing file yields an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Answer {
    int status = 0; // 0: no answer (connection failed)
    std::string body;
    // Parsing without exceptions turns a non-JSON body into a discarded value, so the following
    // expectations fail instead of the test aborting.
    Json json() const { return Json::parse(body, nullptr, false); }
};

// A small account-API client over one base URL.
class Api {
public:
    Api(const Devserver &server, const std::string &baseUrl) {
        auto [origin, prefix] = splitUrl(baseUrl);
        _client = server.client(origin);
        _prefix = prefix;
    }

    Answer get(const std::string &path) { return wrap(_client->Get((_prefix + path).c_str(), headers())); }
    Answer post(const std::string &path, const Json &body = Json::object()) {
        return wrap(_client->Post((_prefix + path).c_str(), headers(), body.dump(), "application/json"));
    }
    Answer del(const std::string &path) { return wrap(_client->Delete((_prefix + path).c_str(), headers())); }

    void signIn(const Json &credentials = kDemoLogin) {
        // On a non-200 answer the ASSERT leaves signIn early and tokens keep their earlier value.
        Answer a = post("/auth/email/login", credentials);
        ASSERT_EQ(a.status, 200) << a.body;
        tokens = a.json();
    }
    // Empty until signed in, which keeps the Authorization header off.
    std::string accessToken() const { return tokens.value("access_token", ""); }

    // Public so a test can hand one client's tokens to another or install refreshed ones.
    Json tokens = Json::object();

private:
    httplib::Headers headers() const {
        httplib::Headers h{{"Accept", "application/json"}};
        if (!accessToken().empty()) h.emplace("Authorization", "Bearer " + accessToken());
        return h;
    }
    // A failed connection maps to status 0 with an empty body.
    static Answer wrap(const httplib::Result &r) { return r ? Answer{r->status, r->body} : Answer{}; }

    std::unique_ptr<httplib::Client> _client;
    std::string _prefix;
};

class DevserverTest : public ::testing::Test {
protected:
    // One server serves every DevserverTest case; it starts once per suite, not once per case.
    static void SetUpTestSuite() { server = std::make_unique<Devserver>(); }
    static void TearDownTestSuite() { server.reset(); }
    // Resetting before each case keeps balances, tickets, devices and switches from one case out
    // of the next.
    void SetUp() override { server->control({{"action", "reset"}}); }

    // Index 0 or 1 picks the base URL; at() throws for any other index.
    Api api(int index = 0) { return Api(*server, server->apiBases().at(index)); }
    // Requests an absolute URL on any of the server's hosts, with no API prefix and no token.
    Answer fetch(const std::string &url, const httplib::Headers &headers = {}) {
        auto [origin, path] = splitUrl(url);
        auto r = server->client(origin)->Get(path.c_str(), headers);
        return r ? Answer{r->status, r->body} : Answer{};
    }
    std::string subscriptionUrl(Api &a) {
        // Throws if the body lacks the nested subscription_url string.
        return a.get("/subscription").json()["subscription"]["subscription_url"].get<std::string>();
    }

    static std::unique_ptr<Devserver> server;
};
// Out-of-class definition that the suite's static setup fills.
std::unique_ptr<Devserver> DevserverTest::server;

TEST_F(DevserverTest, PrintsEverySettingTheAppNeeds) {
    for (const char *key :
         {"VELTO_API_BASES", "VELTO_SUB_HOST", "VELTO_SUB_FALLBACK_HOST", "VELTO_SITE", "VELTO_STATUS_URL",
          "VELTO_STATUS_PAGE", "VELTO_PROBE_URL", "VELTO_CA_FILE", "VELTO_DEVSERVER_CONTROL"})
        EXPECT_FALSE(server->setting(key).empty()) << key;
    const auto bases = server->apiBases();
    // Exactly two distinct bases are expected, both under /api/cabinet.
    ASSERT_EQ(bases.size(), 2u);
    EXPECT_NE(bases[0], bases[1]);
    for (const auto &b : bases) EXPECT_TRUE(b.ends_with("/api/cabinet")) << b;
    EXPECT_TRUE(server->setting("VELTO_PROBE_URL").ends_with("/generate_204"));
    EXPECT_TRUE(server->setting("VELTO_STATUS_URL").ends_with("/status.json"));
    EXPECT_NE(server->setting("VELTO_SUB_HOST"), server->setting("VELTO_SUB_FALLBACK_HOST"));
}

TEST_F(DevserverTest, CertificateVerifiesOnlyAgainstThePrintedCa) {
    auto [origin, path] = splitUrl(server->setting("VELTO_PROBE_URL"));
    auto trusted = server->client(origin)->Get(path.c_str());
    ASSERT_TRUE(trusted) << httplib::to_string(trusted.error());
    EXPECT_EQ(trusted->status, 204);

    // This client gets no CA file, so verification must fail with an SSL verification error rather
    // than any other error.
    httplib::Client stranger(origin); // the system's CAs only
    stranger.enable_server_certificate_verification(true);
    stranger.set_connection_timeout(5);
    auto refused = stranger.Get(path.c_str());
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
}

TEST(DevserverCertificates, AreCreatedOnceAndReused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "devserver-certs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The subdirectory sits in a temp directory the test owns, so Devserver does not delete it and
    // the second instance finds the first one's files.
    const std::filesystem::path dir = std::filesystem::path(pattern) / "state";
    std::string firstCa, firstLeaf;
    {
        Devserver a({}, dir);
        firstCa = readFile(a.setting("VELTO_CA_FILE"));
        firstLeaf = readFile(dir / "server.pem");
    }
    {
        Devserver b({}, dir);
        EXPECT_EQ(readFile(b.setting("VELTO_CA_FILE")), firstCa);
        EXPECT_EQ(readFile(dir / "server.pem"), firstLeaf);
    }
    EXPECT_NE(firstCa.find("BEGIN CERTIFICATE"), std::string::npos);
    for (const char *key : {"server-key.pem", "ca-key.pem"}) {
        const auto perms = std::filesystem::status(dir / key).permissions();
        // Private key files must carry no group or other permission bits.
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << key;
    }
    std::error_code ignored;
    // Removes the outer temp directory; Devserver leaves a caller-given state directory in place.
    std::filesystem::remove_all(pattern, ignored);
}

TEST_F(DevserverTest, SignInGivesTokensThatOpenTheProfile) {
    Api a = api();
    EXPECT_EQ(a.get("/auth/me").status, 401);
    a.signIn();
    for (const char *key : {"access_token", "refresh_token", "expires_in"}) EXPECT_TRUE(a.tokens.contains(key)) << key;
    Answer me = a.get("/auth/me");
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["email"], "demo@velto.test");
    // 350.0 is the demo account's balance after a reset, the base for the money arithmetic in
    // later cases.
    EXPECT_EQ(me.json()["balance_rubles"], 350.0);
    // The same tokens work on the other base URL: both front one service.
    Api other = api(1);
    // Copying tokens onto the second base shows they are accepted there without signing in again.
    other.tokens = a.tokens;
    EXPECT_EQ(other.get("/auth/me").status, 200);
}

TEST_F(DevserverTest, ExpiredAccessIsRenewedOnceByTheRefreshToken) {
    Api a = api();
    a.signIn();
    const Json first = a.tokens;
    // The control action invalidates the current access token without waiting for its lifetime.
    server->control({{"action", "expire_tokens"}});
    Answer expired = a.get("/subscription");
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.json()["detail"], "Token expired");

    Answer renewed = a.post("/auth/refresh", {{"refresh_token", first["refresh_token"]}});
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    a.tokens = renewed.json();
    EXPECT_NE(a.accessToken(), first["access_token"]);
    EXPECT_EQ(a.get("/subscription").status, 200);
    // Rotated: the spent refresh token is refused, which signs the client out.
    EXPECT_EQ(a.post("/auth/refresh", {{"refresh_token", first["refresh_token"]}}).status, 401);
}

TEST(DevserverOptions, SetTokenLifetimeAndPublishedVersion) {
    // A server of its own, since these options cannot be changed on the shared suite server.
    Devserver s({"--access-ttl", "7", "--latest-version", "0.9.1"});
    Api a(s, s.apiBases()[0]);
    a.signIn();
    // expires_in mirrors --access-ttl.
    EXPECT_EQ(a.tokens["expires_in"], 7);

    auto [origin, path] = splitUrl(s.setting("VELTO_SITE"));
    // The version file lives on the host given by VELTO_SITE, at a fixed path.
    auto version = s.client(origin)->Get("/dl/version.json");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 200);
    EXPECT_EQ(Json::parse(version->body)["latest"], "0.9.1");
}

TEST_F(DevserverTest, StatusFeedIsAnObjectOfGroupsAndItems) {
    Answer feed = fetch(server->setting("VELTO_STATUS_URL"));
    ASSERT_EQ(feed.status, 200);
    const Json doc = feed.json();
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["stale"], false);
    int items = 0;
    for (const auto &g : doc["groups"]) {
        EXPECT_FALSE(g["title"].get<std::string>().empty());
        for (const auto &i : g["items"]) {
            EXPECT_TRUE(i["state"] == "ok" || i["state"] == "down") << i.dump();
            ++items;
        }
    }
    // total must equal the item count summed over all groups.
    EXPECT_EQ(doc["total"], items);
}

TEST_F(DevserverTest, RegistrationNeedsTheDocumentsAndSometimesAConfirmedAddress) {
    Api a = api();
    const Json consent = a.get("/info/legal-consent").json();
    ASSERT_EQ(consent["required"], true);
    // The test expects this address to need confirmation, as requires_verification is checked
    // below.
    Json form{{"email", "new+verify@velto.test"}, {"password", "long enough"}, {"language", "ru"}};
    Answer refused = a.post("/auth/email/register/standalone", form);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["detail"]["code"], "legal_consent_required");

    // The document list is sent back exactly as the consent endpoint gave it.
    form["accepted_legal_documents"] = consent["documents"];
    Answer registered = a.post("/auth/email/register/standalone", form);
    ASSERT_EQ(registered.status, 200) << registered.body;
    EXPECT_EQ(registered.json()["requires_verification"], true);
    // A repeated registration is refused with a plain-text detail mentioning "already registered".
    EXPECT_NE(
        a.post("/auth/email/register/standalone", form).json()["detail"].get<std::string>().find("already registered"),
        std::string::npos);

    const Json login{{"email", "new+verify@velto.test"}, {"password", "long enough"}};
    EXPECT_EQ(a.post("/auth/email/login", login).json()["detail"]["code"], "email_not_verified");
    // Marks the address confirmed so the next sign-in succeeds.
    server->control({{"action", "verify_email"}, {"email", "new+verify@velto.test"}});
    a.signIn(login);
    const Json trial = a.get("/subscription/trial").json();
    EXPECT_EQ(trial["is_available"], true);
    // A new account has no subscription until it takes the trial.
    EXPECT_EQ(a.get("/subscription").json(), Json({{"has_subscription", false}, {"subscription", nullptr}}));
    ASSERT_EQ(a.post("/subscription/trial").status, 200);
    EXPECT_EQ(a.get("/subscription").json()["subscription"]["is_trial"], true);
}

// Each form an error body takes: "detail" as text, as an object with a code and further keys,
// and as a validation list.
TEST_F(DevserverTest, ErrorBodiesComeInEachForm) {
    Api a = api();
    EXPECT_EQ(a.post("/auth/email/login", {{"email", "demo@velto.test"}, {"password", "nope"}}).json(),
              Json({{"detail", "Invalid email or password"}}));
    a.signIn();

    Answer tooDear =
        a.post("/subscription/purchase-tariff", {{"tariff_id", 3}, {"period_days", 365}, {"checkout_id", "c-1"}});
    EXPECT_EQ(tooDear.status, 402);
    const Json detail = tooDear.json()["detail"];
    EXPECT_EQ(detail["code"], "insufficient_funds");
    // The shortfall is in hundredths of a ruble: the 4499-ruble tariff minus the 350-ruble
    // balance, 449900 − 35000 = 414900.
    EXPECT_EQ(detail["missing_amount"], 449900 - 35000);
    EXPECT_TRUE(detail["message"].is_string());

    // A ticket without a message fails validation with a list-shaped detail.
    Answer invalid = a.post("/tickets", {{"title", "no message"}});
    EXPECT_EQ(invalid.status, 422);
    EXPECT_TRUE(invalid.json()["detail"].is_array());

    Answer unknown = a.get("/no-such-endpoint");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_TRUE(unknown.json()["detail"].is_string());
}

TEST_F(DevserverTest, EveryPromoRefusalHasItsCode) {
    struct Case {
        const char *code;
        int status;
        const char *error;
    };
    const Case cases[] = {
        {"EXPIRED", 400, "expired"},
        {"INACTIVE", 400, "inactive"},
        {"SOON", 400, "not_yet_valid"},
        {"USEDUP", 400, "used"},
        {"USEDBYME", 400, "already_used_by_user"},
        {"DISCOUNT", 400, "active_discount_exists"},
        {"NOSUBDAYS", 400, "no_subscription_for_days"},
        {"FIRSTBUY", 400, "not_first_purchase"},
        {"DAILY", 400, "daily_limit"},
        {"TRIALONLY", 400, "trial_subscription_exists"},
        {"TRAFFIC", 400, "traffic_not_applicable"},
        {"NO-SUCH-CODE", 404, "not_found"},
    };
    Api a = api();
    a.signIn();
    for (const auto &c : cases) {
        // Each code is padded with spaces, so every refusal also requires the server to trim the
        // input.
        Answer r = a.post("/promocode/activate", {{"code", std::string("  ") + c.code + " "}});
        EXPECT_EQ(r.status, c.status) << c.code;
        EXPECT_EQ(r.json()["detail"]["code"], c.error) << c.code;
    }
    Answer bonus = a.post("/promocode/activate", {{"code", "velto100"}});
    EXPECT_EQ(bonus.json()["success"], true);
    // The bonus raises the balance by 100 rubles: 350 + 100 = 450.
    EXPECT_EQ(a.get("/auth/me").json()["balance_rubles"], 450.0);
    // The upper-case spelling counts as the same code already used, so matching ignores case.
    EXPECT_EQ(a.post("/promocode/activate", {{"code", "VELTO100"}}).json()["detail"]["code"], "already_used_by_user");
    // This code is answered with success false rather than an error detail.
    EXPECT_EQ(a.post("/promocode/activate", {{"code", "INBOT"}}).json()["success"], false);
}

TEST_F(DevserverTest, SubscriptionBodyDependsOnTheUserAgent) {
    Api a = api();
    a.signIn();
    const std::string url = subscriptionUrl(a);
    const std::string subHost = server->setting("VELTO_SUB_HOST");
    ASSERT_TRUE(url.starts_with("https://" + subHost + "/")) << url;

    // lang=ru selects the Russian remarks checked below, and X-Hwid registers the device found
    // later in the device list.
    Answer forApp = fetch(url + "?lang=ru", {{"User-Agent", kAppAgent}, {"X-Hwid", "00112233aabbccdd"}});
    ASSERT_EQ(forApp.status, 200);
    const Json configs = forApp.json();
    ASSERT_TRUE(configs.is_array());
    std::vector<std::string> remarks;
    for (const auto &c : configs) {
        EXPECT_TRUE(c["outbounds"].is_array());
        remarks.push_back(c["remarks"]);
    }
    auto has = [&](const std::string &word) {
        return std::any_of(remarks.begin(), remarks.end(), [&](auto &r) { return r.find(word) != std::string::npos; });
    };
    EXPECT_TRUE(has("Авто"));
    EXPECT_TRUE(has("Белые списки"));
    EXPECT_TRUE(has("🇳🇱"));

    Answer forOthers = fetch(url, {{"User-Agent", "curl/8"}});
    ASSERT_EQ(forOthers.status, 200);
    // Any other agent gets a body that is not a JSON array.
    EXPECT_FALSE(forOthers.json().is_array());

    // The fallback host serves the same body under "/sub" with the same query.
    const std::string token = url.substr(url.rfind('/') + 1);
    // The token is the link's last path segment; the fallback host serves it under "/sub/<token>".
    Answer fallback = fetch("https://" + server->setting("VELTO_SUB_FALLBACK_HOST") + "/sub/" + token + "?lang=ru",
                            {{"User-Agent", kAppAgent}});
    EXPECT_EQ(fallback.status, 200);
    EXPECT_EQ(fallback.body, forApp.body);
    EXPECT_EQ(fetch("https://" + subHost + "/unknown-token", {{"User-Agent", kAppAgent}}).status, 404);

    // The fetch with a device identifier registered that device.
    const Json devices = a.get("/subscription/devices").json()["devices"];
    // The device identifier sent with the app fetch now appears in the account's device list.
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](auto &d) { return d["hwid"] == "00112233aabbccdd"; }));

    Answer awg = fetch(server->setting("VELTO_SITE") + "/api/awg/config?sub=" + token, {{"User-Agent", kAppAgent}});
    ASSERT_EQ(awg.status, 200);
    ASSERT_FALSE(awg.json()["servers"].empty());
    // The AWG config for the same token carries a WireGuard-style "Endpoint = " line.
    EXPECT_NE(awg.json()["servers"][0]["conf"].get<std::string>().find("Endpoint = "), std::string::npos);
}

TEST_F(DevserverTest, AnswerSwitchServesItsStatusTheGivenNumberOfTimes) {
    Api a = api();
    a.signIn();
    const std::string url = subscriptionUrl(a);
    // Only the path is given, since the switch matches requests on the "sub" server by path.
    const std::string path = splitUrl(url).second;
    server->control({{"action", "answer"},
                     {"server", "sub"},
                     {"path", path},
                     {"status", 503},
                     {"body", "<html>maintenance</html>"},
                     {"content_type", "text/html"},
                     {"times", 1}});
    Answer switched = fetch(url, {{"User-Agent", kAppAgent}});
    EXPECT_EQ(switched.status, 503);
    EXPECT_EQ(switched.body, "<html>maintenance</html>");
    // times 1 spends the switch on one request, so the next fetch is normal again.
    EXPECT_EQ(fetch(url, {{"User-Agent", kAppAgent}}).status, 200);

    // A JSON body and a prefix match, until cleared.
    server->control({{"action", "answer"},
                     {"path", "/api/cabinet/subscription*"},
                     {"status", 500},
                     {"body", {{"detail", {{"code", "maintenance"}}}}}});
    // The trailing '*' matches every path with that prefix, covering the devices list but not
    // /auth/me.
    EXPECT_EQ(a.get("/subscription/devices").json(), Json({{"detail", {{"code", "maintenance"}}}}));
    EXPECT_EQ(a.get("/auth/me").status, 200);
    server->control({{"action", "clear"}});
    EXPECT_EQ(a.get("/subscription/devices").status, 200);
}

TEST_F(DevserverTest, DelaySwitchStillAnswersNormally) {
    Api a = api();
    a.signIn();
    // The 300 ms delay stays well under the client's 15 s read timeout, so the answer still
    // arrives.
    server->control({{"action", "delay"}, {"path", "/api/cabinet/auth/me"}, {"ms", 300}, {"times", 1}});
    Answer late = a.get("/auth/me");
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.json()["email"], "demo@velto.test");
}

TEST_F(DevserverTest, ABaseUrlTakenDownRefusesConnectionsUntilBroughtBack) {
    Api primary = api(0), fallback = api(1);
    auto [origin, prefix] = splitUrl(server->apiBases()[0]);
    auto keptAlive = server->client(origin);
    // This connection is opened before the take-down so the test can check that live connections
    // are cut too.
    keptAlive->set_keep_alive(true);
    auto before = keptAlive->Get((prefix + "/info/legal-consent").c_str());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->status, 200);

    server->control({{"action", "down"}, {"server", "api1"}});
    // Status 0 means no connection could be made, not an HTTP error.
    EXPECT_EQ(primary.post("/auth/email/login", kDemoLogin).status, 0);
    // Not even a connection opened before the take-down gets an answer.
    auto after = keptAlive->Get((prefix + "/info/legal-consent").c_str());
    EXPECT_FALSE(after) << after->status;
    // The second base is a separate listener and keeps answering.
    EXPECT_EQ(fallback.post("/auth/email/login", kDemoLogin).status, 200);
    server->control({{"action", "up"}, {"server", "api1"}});
    // A new client after "up" opens a fresh connection to the restored listener.
    EXPECT_EQ(Api(*server, server->apiBases()[0]).post("/auth/email/login", kDemoLogin).status, 200);
}

TEST(DevserverOptions, StartsWithAListenerDownAndAnAnswerSwitch) {
    // Command-line forms of the "down" and "answer" control actions, in effect from startup;
    // "site:/status.json=503" names the server, path and status.
    Devserver s({"--down", "api1", "--answer", "site:/status.json=503"});
    EXPECT_EQ(Api(s, s.apiBases()[0]).post("/auth/email/login", kDemoLogin).status, 0);
    EXPECT_EQ(Api(s, s.apiBases()[1]).post("/auth/email/login", kDemoLogin).status, 200);
    auto [origin, path] = splitUrl(s.setting("VELTO_STATUS_URL"));
    auto r = s.client(origin)->Get(path.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
}

TEST_F(DevserverTest, MoneyFlowsThroughTopUpAndPurchase) {
    Api a = api();
    a.signIn();
    // 500000 kopeks is 5000 rubles.
    Answer topUp = a.post("/balance/topup", {{"amount_kopeks", 500000}, {"payment_method", "sbp"}});
    ASSERT_EQ(topUp.status, 200) << topUp.body;
    const std::string payUrl = topUp.json()["payment_url"];
    ASSERT_TRUE(payUrl.starts_with(server->setting("VELTO_SITE") + "/pay/")) << payUrl;
    EXPECT_EQ(a.get("/auth/me").json()["balance_rubles"], 350.0); // not paid yet

    auto [origin, path] = splitUrl(payUrl);
    // Posting to the payment page completes the payment: 350 + 5000 = 5350.
    auto paid = server->client(origin)->Post(path.c_str(), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->status, 200);
    EXPECT_EQ(a.get("/auth/me").json()["balance_rubles"], 5350.0);

    const Json order{{"tariff_id", 3}, {"period_days", 365}, {"checkout_id", "checkout-7"}};
    ASSERT_EQ(a.post("/subscription/purchase-tariff", order).status, 200);
    // The 4499-ruble tariff is charged once: 5350 − 4499 = 851.
    EXPECT_EQ(a.get("/auth/me").json()["balance_rubles"], 5350.0 - 4499.0);
    // The same checkout again is not charged twice.
    ASSERT_EQ(a.post("/subscription/purchase-tariff", order).status, 200);
    // Same checkout_id, so the balance is unchanged.
    EXPECT_EQ(a.get("/auth/me").json()["balance_rubles"], 5350.0 - 4499.0);
    EXPECT_EQ(a.get("/subscription").json()["subscription"]["tariff_name"], "Безлимит");

    server->control({{"action", "reset"}});
    // Signs in again after the reset before reading the restored starting balance.
    a.signIn();
    EXPECT_EQ(a.get("/auth/me").json()["balance_rubles"], 350.0);
}

TEST_F(DevserverTest, AccountStateFollowsTheClient) {
    Api a = api();
    a.signIn();

    // Tickets: one open at a time; support answers by the next look.
    ASSERT_EQ(a.post("/tickets", {{"title", "Вопрос"}, {"message", "Как дела?"}}).status, 200);
    // A second ticket while one is open is refused with 409.
    EXPECT_EQ(a.post("/tickets", {{"title", "Ещё"}, {"message", "И ещё"}}).status, 409);
    const Json newest = a.get("/tickets?per_page=50").json()["items"][0];
    EXPECT_EQ(newest["title"], "Вопрос");
    // The newest ticket already shows a reply from support.
    EXPECT_EQ(newest["last_message"]["is_from_admin"], true);

    // Devices can be removed, once.
    EXPECT_EQ(a.del("/subscription/devices/3f9a1c0d5b7e2a41").status, 200);
    // The second delete of the same device gets 404.
    EXPECT_EQ(a.del("/subscription/devices/3f9a1c0d5b7e2a41").status, 404);

    // Freeze and unfreeze.
    ASSERT_EQ(a.post("/subscription/freeze").status, 200);
    Json sub = a.get("/subscription").json()["subscription"];
    EXPECT_FALSE(sub["frozen_until"].is_null());
    // One freeze has been spent, so one remains.
    EXPECT_EQ(sub["freezes_left"], 1);
    EXPECT_EQ(a.post("/subscription/freeze").json()["detail"]["code"], "frozen");
    ASSERT_EQ(a.post("/subscription/unfreeze").status, 200);
    EXPECT_TRUE(a.get("/subscription").json()["subscription"]["frozen_until"].is_null());

    // Password reset: one request a minute.
    EXPECT_EQ(a.post("/auth/password/forgot", {{"email", "demo@velto.test"}}).status, 200);
    // The padded address counts as the same address, so this second request within the minute gets
    // 429.
    EXPECT_EQ(a.post("/auth/password/forgot", {{"email", " demo@velto.test "}}).status, 429);
}

TEST_F(DevserverTest, TelegramSignInIsConfirmedAtTheThirdPoll) {
    Api a = api();
    Answer link = a.post("/auth/deeplink/request");
    ASSERT_EQ(link.status, 200);
    const Json token{{"token", link.json()["token"]}};
    EXPECT_FALSE(link.json()["bot_username"].get<std::string>().empty());
    EXPECT_EQ(a.post("/auth/deeplink/poll", token).status, 202);
    EXPECT_EQ(a.post("/auth/deeplink/poll", token).status, 202);
    Answer confirmed = a.post("/auth/deeplink/poll", token);
    ASSERT_EQ(confirmed.status, 200);
    a.tokens = confirmed.json();
    EXPECT_EQ(a.get("/auth/me").json()["email"], "demo@velto.test");
    // Once confirmed, the token is spent and further polls get 404.
    EXPECT_EQ(a.post("/auth/deeplink/poll", token).status, 404);
}

} // namespace
} // namespace devserver_test
