#pragma once

#include "json/json.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace velto {

// Account records: read-only values built from the account service's answers. Every
// fromJson reads with the same tolerant rules (api/json_fields.h) and throws FormatError
// for a malformed answer.

struct TrafficUsage {
    std::optional<double> limitGb;
    std::optional<double> usedGb;
    bool unlimited = false;

    bool isUnlimited() const;
    bool isDisplayable() const;
    double remainingGb() const;
    // A fraction for a progress bar, 0 to 1.
    double progress() const;

    static TrafficUsage fromJson(const Json &json);
};

struct Me {
    double balance = 0;
    std::optional<QString> referralCode;
    std::optional<QString> email;
    bool emailVerified = false;
    std::optional<QString> tenureBadge; // "member", "veteran" or "legend"

    static Me fromJson(const Json &json);
};

struct Subscription {
    bool hasSubscription = false;
    bool isTrial = false;
    bool isActive = false;
    std::int64_t daysLeft = 0;
    QString timeLeftDisplay;
    std::optional<QString> subscriptionUrl;
    std::optional<QString> tariffName;
    std::optional<QDateTime> frozenUntil;
    bool freezeAvailable = false;
    std::optional<QString> freezeReason;
    std::int64_t freezesLeft = 0;
    std::int64_t freezeDays = 7;
    std::optional<TrafficUsage> traffic;

    bool isFrozen() const;

    static Subscription fromJson(const Json &json);
};

struct TrialInfo {
    bool isAvailable = false;
    std::int64_t durationDays = 0;
    bool requiresPayment = false;

    static TrialInfo fromJson(const Json &json);
};

struct Device {
    QString hwid;
    QString platform;
    QString deviceModel;
    std::optional<QDateTime> createdAt;
};

struct DevicesInfo {
    std::vector<Device> devices;
    std::int64_t deviceLimit = 0;

    static DevicesInfo fromJson(const Json &json);
};

struct ConnectionLink {
    std::optional<QString> subscriptionUrl;
    std::optional<QString> happCryptoLink;
    std::optional<QString> happLink;

    // What to share with another device; absent when there is nothing.
    std::optional<QString> shareable() const;

    static ConnectionLink fromJson(const Json &json);
};

struct ReferralInfo {
    QString link;
    std::int64_t totalReferrals = 0;
    std::int64_t activeReferrals = 0;
    double totalEarningsRubles = 0;
    std::int64_t totalEarningsDays = 0;
    std::int64_t commissionPercent = 0;

    static ReferralInfo fromJson(const Json &json);
};

struct TicketMessage {
    std::int64_t id = 0;
    QString text;
    bool fromAdmin = false;
    bool hasMedia = false;

    static TicketMessage fromJson(const Json &json);
};

struct Ticket {
    std::int64_t id = 0;
    QString title;
    QString status = QStringLiteral("open");
    std::optional<TicketMessage> lastMessage;

    static Ticket fromJson(const Json &json);
};

struct TicketDetail {
    std::int64_t id = 0;
    QString title;
    QString status = QStringLiteral("open");
    bool replyBlocked = false;
    std::vector<TicketMessage> messages;

    static TicketDetail fromJson(const Json &json);
};

struct FaqItem {
    QString title;
    QString content;

    static FaqItem fromJson(const Json &json);
};

// The answer of a Telegram sign-in request: the bot confirms `token` for `expiresIn` seconds.
struct DeepLinkToken {
    QString token;
    QString botUsername;
    std::int64_t expiresIn = 0;

    // https://<linkHost>/<bot>?start=webauth_<token>: the link that opens the bot's chat.
    QUrl telegramUri(const QString &linkHost) const;

    static DeepLinkToken fromJson(const Json &json);
};

} // namespace velto
