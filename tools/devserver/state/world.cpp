/*
 * Keeps the emulated service's memory: users, access sessions, refresh tokens, the seeded
 * catalogue and id counters. It also provides random tokens, base64 and time-formatting helpers.
 * Access tokens map to sessions, and each session records its refresh token, which maps back to
 * the user id. `refresh` and `endSession` therefore remove both sides together. None of these
 * methods take the mutex, so callers hold `lock()` around them. User lookups by e-mail or
 * subscription token are linear scans in id order.
 */
#include "world.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>

namespace devserver::state {

World::World(WorldSettings settings) : _settings(std::move(settings)) { seed(); }

// Counters return to their starting values so that seeded ids repeat. Settings, including the
// filled-in base URLs, are kept.
void World::reset() {
    _users.clear();
    _sessions.clear();
    _refreshTokens.clear();
    deepLinks.clear();
    payments.clear();
    lastPasswordReset.clear();
    _nextUserId = 2000;
    _nextTicketId = 1;
    _nextMessageId = 1;
    seed();
}

// Each token is 32 random bytes, which `randomToken` turns into 43 characters. A user may hold any
// number of sessions at once.
Json World::issueTokens(int userId) {
    std::string access = randomToken(32), refresh = randomToken(32);
    _sessions[access] = Session{userId, refresh, Clock::now() + std::chrono::seconds(_settings.accessTtlSeconds)};
    _refreshTokens[refresh] = userId;
    return Json{{"access_token", access},
                {"refresh_token", refresh},
                {"expires_in", _settings.accessTtlSeconds},
                {"token_type", "bearer"}};
}

// The checks run in order: empty token, then unknown token, then expired token. Only after all
// three pass is `why` set to none. The returned user comes from `userById`, which is null when no
// user has that id.
User *World::userForAccessToken(const std::string &token, AuthFailure &why) {
    if (token.empty()) {
        why = AuthFailure::missing;
        return nullptr;
    }
    auto it = _sessions.find(token);
    if (it == _sessions.end()) {
        why = AuthFailure::unknown;
        return nullptr;
    }
    // `>=` means a token is already rejected at the exact instant it expires.
    if (Clock::now() >= it->second.accessExpires) {
        why = AuthFailure::expired;
        return nullptr;
    }
    why = AuthFailure::none;
    return userById(it->second.userId);
}

std::optional<Json> World::refresh(const std::string &refreshToken) {
    auto it = _refreshTokens.find(refreshToken);
    if (it == _refreshTokens.end()) return std::nullopt;
    const int userId = it->second;
    // Rotation: the old pair stops working once the new one is out.
    _refreshTokens.erase(it);
    // Scans every session and drops any access token issued with the old refresh token.
    std::erase_if(_sessions, [&](const auto &s) { return s.second.refreshToken == refreshToken; });
    return issueTokens(userId);
}

// Removing the refresh token too means the ended sign-in cannot be renewed.
void World::endSession(const std::string &accessToken) {
    auto it = _sessions.find(accessToken);
    if (it == _sessions.end()) return;
    _refreshTokens.erase(it->second.refreshToken);
    _sessions.erase(it);
}

// Pushes every expiry one second into the past, so the next request fails with `expired`. Refresh
// tokens stay usable, which makes the client take the refresh path.
void World::expireAccessTokens() {
    const Time past = Clock::now() - std::chrono::seconds(1);
    for (auto &[_, s] : _sessions) s.accessExpires = past;
}

void World::revokeAllTokens() {
    _sessions.clear();
    _refreshTokens.clear();
}

User *World::userById(int id) {
    auto it = _users.find(id);
    return it == _users.end() ? nullptr : &it->second;
}

User *World::userByEmail(const std::string &email) {
    // The input is trimmed and lower-cased, but stored addresses are only lower-cased before
    // comparing. The first match in id order wins.
    const std::string wanted = lowerCase(trim(email));
    for (auto &[_, u] : _users)
        if (u.email && lowerCase(*u.email) == wanted) return &u;
    return nullptr;
}

User *World::userBySubscriptionToken(const std::string &token) {
    for (auto &[_, u] : _users)
        if (u.subscription && u.subscription->token == token) return &u;
    return nullptr;
}

// Does not check for an existing e-mail. Ids start at 2000 and rise by one. The first name is the
// part before '@', or the whole trimmed address when there is none. The referral code is "R" plus
// 8 hex digits.
User &World::addUser(const std::string &email, const std::string &password) {
    User u;
    u.id = _nextUserId++;
    u.email = trim(email);
    u.password = password;
    u.username = "";
    u.firstName = u.email->substr(0, u.email->find('@'));
    u.referralCode = "R" + randomHex(4);
    u.tenureBadge = "member";
    return _users[u.id] = std::move(u);
}

// A trial overrides the tariff: 10 GB, one device, no freezes and never unlimited. A paid
// subscription is unlimited exactly when the tariff limit is 0. The 12-byte token gives 16
// characters.
Subscription World::newSubscription(const Tariff &tariff, int days, bool trial) {
    Subscription s;
    s.token = randomToken(12);
    s.tariffId = tariff.id;
    s.tariffName = trial ? "Пробный период" : tariff.name;
    s.trial = trial;
    s.endDate = Clock::now() + std::chrono::hours(24) * days;
    s.trafficLimitGb = trial ? 10 : tariff.trafficLimitGb;
    s.unlimited = !trial && tariff.trafficLimitGb == 0;
    s.deviceLimit = trial ? 1 : tariff.deviceLimit;
    s.freezesLeft = trial ? 0 : 2;
    return s;
}

// Points into `_tariffs`. The pointer stays valid until `seed` replaces that vector.
const Tariff *World::tariff(int id) const {
    for (const auto &t : _tariffs)
        if (t.id == id) return &t;
    return nullptr;
}

// Packs bytes into a bit buffer and emits 6 bits per character. Only the low bits are read, so
// higher bits that overflow the unsigned value do not matter. Throws when OpenSSL cannot supply
// randomness.
std::string randomToken(int bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), bytes) != 1) throw std::runtime_error("no secure random source");
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char c : raw) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            out += alphabet[(bits >> (count - 6)) & 63];
            count -= 6;
        }
    }
    // Leftover bits are padded with zeros on the right. For 32 bytes, 256 bits make 42 full
    // characters plus one from the last 4 bits, giving 43.
    if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
    return out;
}

// Two lowercase hex digits per byte, so 4 bytes give 8 characters.
std::string randomHex(int bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), bytes) != 1) throw std::runtime_error("no secure random source");
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string base64(const std::string &bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Encodes whole 3-byte groups. The tail of 1 or 2 bytes is handled below with '=' padding. For
    // example, "M" becomes "TQ==".
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Uses UTC and whole seconds. Any fraction of a second is dropped.
std::string isoTime(Time t) {
    const std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string lowerCase(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching `tolower` as negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string &s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // A string that is all whitespace, or empty, yields "".
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace devserver::state
