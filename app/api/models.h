/*
 * Plain value records for the profile, subscription, trial and support tickets; members the
 * service may leave out are optional, and the rest start from the defaults written here.
 */
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace velto {

// Account records: read-only values built from the account service's answers.

struct TrafficUsage {
    std::optional<double> limitGb;
    std::optional<double> usedGb;
    // Kept beside limitGb and usedGb, either of which may be absent.
    bool unlimited = false;
};

struct Me {
    double balance = 0;
    std::optional<QString> referralCode;
    std::optional<QString> email;
    bool emailVerified = false;
    std::optional<QString> tenureBadge;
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
    // Starts at 7, while the other counts here start at 0.
    std::int64_t freezeDays = 7;
    std::optional<TrafficUsage> traffic;
};

struct TrialInfo {
    bool isAvailable = false;
    std::int64_t durationDays = 0;
    bool requiresPayment = false;
};

struct TicketMessage {
    std::int64_t id = 0;
    QString text;
    bool fromAdmin = false;
    bool hasMedia = false;
};

struct Ticket {
    std::int64_t id = 0;
    QString title;
    // A Ticket reads as open until its status is set.
    QString status = QStringLiteral("open");
    std::optional<TicketMessage> lastMessage;
};

} // namespace velto
