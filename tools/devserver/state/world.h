#pragma once

#include "model.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace devserver::state {

using Json = nlohmann::ordered_json;

struct WorldSettings {
    std::string demoPassword = "velto-demo";
    int accessTtlSeconds = 3600;
    int deepLinkPolls = 3; // polls answered "pending" before the sign-in is confirmed
    int deepLinkTtlSeconds = 300;
    std::string latestVersion = "0.5.0";
    // Filled in once the listeners have their ports.
    std::string siteBase;         // https://127.0.0.1:port
    std::string subscriptionBase; // https://127.0.0.1:port
};

enum class AuthFailure { none, missing, unknown, expired };

// Everything the emulated service remembers. Handlers take the lock for the whole of one
// request, so every answer sees a consistent state.
class World {
public:
    explicit World(WorldSettings settings);

    std::unique_lock<std::mutex> lock() { return std::unique_lock(_mutex); }

    // Back to the demo data; tokens, payments and rate limits forgotten.
    void reset();

    const WorldSettings &settings() const { return _settings; }
    void setSiteBase(std::string base) { _settings.siteBase = std::move(base); }
    void setSubscriptionBase(std::string base) { _settings.subscriptionBase = std::move(base); }

    // Tokens
    Json issueTokens(int userId);
    User *userForAccessToken(const std::string &token, AuthFailure &why);
    std::optional<Json> refresh(const std::string &refreshToken);
    void endSession(const std::string &accessToken);
    void expireAccessTokens();
    void revokeAllTokens();
    // Sign-ins the service still holds, whether or not their access token has expired.
    std::size_t sessionCount() const { return _sessions.size(); }

    // Users
    User *userById(int id);
    User *userByEmail(const std::string &email);
    User *userBySubscriptionToken(const std::string &token);
    User &addUser(const std::string &email, const std::string &password);
    User &demoUser() { return *userById(kDemoUserId); }
    Subscription newSubscription(const Tariff &tariff, int days, bool trial);

    // Catalogue
    const std::vector<Tariff> &tariffs() const { return _tariffs; }
    const Tariff *tariff(int id) const;
    const Json &paymentMethods() const { return _paymentMethods; }
    const Json &faq() const { return _faq; }
    const Json &legalDocuments() const { return _legalDocuments; }

    // Flows with memory
    std::map<std::string, DeepLink> deepLinks;
    std::map<std::string, Payment> payments;
    std::map<std::string, Time> lastPasswordReset; // by lower-cased e-mail
    int nextTicketId() { return _nextTicketId++; }
    int nextMessageId() { return _nextMessageId++; }

    static constexpr int kDemoUserId = 1001;

private:
    void seed();

    WorldSettings _settings;
    std::mutex _mutex;
    std::map<int, User> _users;
    std::map<std::string, Session> _sessions;  // by access token
    std::map<std::string, int> _refreshTokens; // refresh token -> user id
    std::vector<Tariff> _tariffs;
    Json _paymentMethods;
    Json _faq;
    Json _legalDocuments;
    int _nextUserId = 2000;
    int _nextTicketId = 1;
    int _nextMessageId = 1;
};

// Random identifiers from OpenSSL's secure generator.
std::string randomToken(int bytes); // base64url, no padding
std::string randomHex(int bytes);
std::string base64(const std::string &bytes); // standard alphabet, padded

std::string isoTime(Time t);
std::string lowerCase(std::string s);
std::string trim(const std::string &s);

} // namespace devserver::state
