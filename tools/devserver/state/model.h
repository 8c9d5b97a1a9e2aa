#pragma once

// The emulated account service's data: users, their subscriptions, devices and tickets, and the
// catalogue (tariffs, payment methods, promo codes, FAQ). Plain values; World guards them.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace devserver::state {

using Clock = std::chrono::system_clock;
using Time = Clock::time_point;
using Kopeks = std::int64_t;

struct Subscription {
    std::string token; // last segment of the subscription URL
    int tariffId = 0;
    std::string tariffName;
    bool trial = false;
    Time endDate;
    std::optional<Time> frozenUntil;
    int freezesLeft = 2;
    int freezeDays = 7;
    double trafficLimitGb = 0; // 0 with unlimited = no limit
    double trafficUsedGb = 0;
    bool unlimited = false;
    int deviceLimit = 1;
};

struct Device {
    std::string hwid;
    std::string platform;
    std::string model;
    Time createdAt;
};

struct TicketMessage {
    int id = 0;
    std::string text;
    bool fromAdmin = false;
    bool hasMedia = false;
    Time createdAt;
};

struct Ticket {
    int id = 0;
    std::string title;
    std::string status = "open"; // open, pending, answered, closed
    std::vector<TicketMessage> messages;
    bool staffReplyDue = false; // support answers the next time the user looks
    Time updatedAt;
};

struct User {
    int id = 0;
    std::optional<std::int64_t> telegramId;
    std::string username;
    std::string firstName;
    std::optional<std::string> email;
    bool emailVerified = false;
    bool loginNeedsVerification = false; // registered with confirmation required, not yet confirmed
    std::string password;
    Kopeks balance = 0;
    std::string referralCode;
    std::string language = "ru";
    std::optional<std::string> tenureBadge;
    std::optional<Subscription> subscription;
    bool trialUsed = false;
    bool purchased = false;
    std::vector<Device> devices;
    std::vector<Ticket> tickets;
    std::set<std::string> promosUsed;
    std::map<std::string, std::string> checkouts; // checkout id -> answer already given
};

struct TariffPeriod {
    int days = 0;
    Kopeks price = 0;
    std::optional<Kopeks> originalPrice;
};

struct Tariff {
    int id = 0;
    std::string name;
    std::string description;
    bool highlighted = false;
    int deviceLimit = 1;
    std::string trafficLabel;
    double trafficLimitGb = 0; // 0 = unlimited
    std::vector<TariffPeriod> periods;
    bool available = true;
    // Options a quote can add on top of the period price.
    int deviceMax = 1;
    Kopeks pricePerExtraDeviceMonth = 0;
    bool wlEnabled = false;
    int wlStepGb = 10;
    int wlMaxExtraGb = 0;
    int wlBaseGb = 0;
    Kopeks pricePerWlStep = 0;
};

struct Payment {
    std::string id;
    int userId = 0;
    Kopeks amount = 0;
    std::string method;
    bool paid = false;
};

struct DeepLink {
    int polls = 0;
    Time expires;
    bool consumed = false;
};

struct Session {
    int userId = 0;
    std::string refreshToken;
    Time accessExpires;
};

} // namespace devserver::state
