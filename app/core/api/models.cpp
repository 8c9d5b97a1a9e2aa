/*
 * Builds the account records from the service's answers with the fields readers. Each fromJson
 * reads the members it keeps and also reads some it drops, through checkText and checkInteger, so
 * a wrongly typed member still throws FormatError. Subscription reads its details and traffic from
 * a nested "subscription" object, tickets build their messages through TicketMessage::fromJson,
 * and device lists skip entries they cannot use. TrafficUsage derives what a screen shows from an
 * optional limit and usage.
 */
#include "api/models.h"

#include "api/json_fields.h"

#include <algorithm>
#include <cmath>

namespace velto {

using namespace fields;

namespace {

// Members the records do not keep are still checked, so a malformed answer is noticed.
void checkText(const Json &json, std::initializer_list<const char *> keys) {
    // The result is discarded; only the FormatError a wrongly typed member throws matters.
    for (const char *key : keys) textOrAbsent(json, key);
}

void checkInteger(const Json &json, std::initializer_list<const char *> keys) {
    // The fallback 0 is never used; a present non-number throws.
    for (const char *key : keys) integer(json, key, 0);
}

// Reads the member directly instead of through member(), so a non-object, a non-string or an
// unknown word all give absent rather than a FormatError.
std::optional<QString> readTenureBadge(const Json &json) {
    const Json *value = json.is_object() && json.contains("tenure_badge") ? &json["tenure_badge"] : nullptr;
    if (!value || !value->is_string()) return std::nullopt;
    const QString word = QString::fromStdString(value->get<std::string>());
    // Only these three exact words are kept; "Veteran" with a capital gives absent.
    if (word == u"member" || word == u"veteran" || word == u"legend") return word;
    return std::nullopt;
}

} // namespace

// A limit of exactly 0 counts as unlimited even when the flag is false.
bool TrafficUsage::isUnlimited() const { return unlimited || limitGb == 0.0; }

// Usage must be present; a limited plan also needs a positive limit, so limit absent, used 5 and
// unlimited false is not displayable.
bool TrafficUsage::isDisplayable() const { return usedGb && (isUnlimited() || (limitGb && *limitGb > 0)); }

double TrafficUsage::remainingGb() const {
    const double limit = limitGb.value_or(0), used = usedGb.value_or(0);
    // Also catches an absent or zero limit, so an unlimited plan has 0 remaining.
    if (!(limit > 0)) return 0;
    // Limit 10 and used 3 give 7; used 12 gives -2, clamped to 0.
    return std::clamp(limit - used, 0.0, limit);
}

double TrafficUsage::progress() const {
    if (!limitGb || !(*limitGb > 0) || !usedGb) return 0;
    // Used at or over the limit gives a full bar before any division.
    if (*usedGb >= *limitGb) return 1;
    const double quotient = *usedGb / *limitGb;
    // Used 2.5 of 10 gives 0.25.
    return std::isfinite(quotient) ? std::clamp(quotient, 0.0, 1.0) : 1.0;
}

TrafficUsage TrafficUsage::fromJson(const Json &json) {
    // Negative usage or limit becomes absent instead of failing; a non-object still throws from
    // member.
    return TrafficUsage{nonNegativeFiniteDouble(json, "traffic_limit_gb"),
                        nonNegativeFiniteDouble(json, "traffic_used_gb"), flag(json, "is_unlimited")};
}

Me Me::fromJson(const Json &json) {
    // The id must be a number but is not kept.
    requiredInteger(json, "id");
    checkInteger(json, {"telegram_id"});
    checkText(json, {"username", "first_name", "language"});
    // The email is trimmed, and an empty one becomes absent.
    return Me{number(json, "balance_rubles", 0), textOrAbsent(json, "referral_code"), nonEmpty(json, "email"),
              flag(json, "email_verified"), readTenureBadge(json)};
}

// Compared with the current UTC time on each call, so a freeze date in the past reads as not
// frozen.
bool Subscription::isFrozen() const { return frozenUntil && *frozenUntil > QDateTime::currentDateTimeUtc(); }

Subscription Subscription::fromJson(const Json &json) {
    Subscription s;
    s.hasSubscription = flag(json, "has_subscription");
    // A missing or null "subscription" leaves everything but hasSubscription at defaults; any
    // non-object value throws.
    const Json *inner = objectOrAbsent(json, "subscription");
    if (!inner) return s;
    const Json &sub = *inner;
    checkText(sub, {"end_date", "status"});
    checkInteger(sub, {"device_limit"});
    s.isTrial = flag(sub, "is_trial");
    s.isActive = flag(sub, "is_active");
    s.daysLeft = integer(sub, "days_left", 0);
    s.timeLeftDisplay = text(sub, "time_left_display");
    s.subscriptionUrl = textOrAbsent(sub, "subscription_url");
    s.tariffName = textOrAbsent(sub, "tariff_name");
    s.frozenUntil = dateOrAbsent(sub, "frozen_until");
    s.freezeAvailable = flag(sub, "freeze_available");
    s.freezeReason = textOrAbsent(sub, "freeze_reason");
    s.freezesLeft = integer(sub, "freezes_left", 0);
    // A missing freeze_days reads as 7, matching the field's default.
    s.freezeDays = integer(sub, "freeze_days", 7);
    // Traffic is always set once the inner object exists, even when none of its members are.
    s.traffic = TrafficUsage::fromJson(sub);
    return s;
}

TrialInfo TrialInfo::fromJson(const Json &json) {
    checkInteger(json, {"device_limit"});
    checkText(json, {"reason_unavailable"});
    return TrialInfo{flag(json, "is_available"), integer(json, "duration_days", 0), flag(json, "requires_payment")};
}

DevicesInfo DevicesInfo::fromJson(const Json &json) {
    DevicesInfo info;
    info.deviceLimit = integer(json, "device_limit", 0);
    for (const Json &entry : arrayOrEmpty(json, "devices")) {
        // Entries that are not objects, or have no hwid, are skipped rather than failing the list.
        if (!entry.is_object()) continue;
        auto hwid = entry.find("hwid");
        if (hwid == entry.end() || hwid->is_null()) continue;
        // hwid may be any JSON type: the number 12345 becomes the text 12345.
        info.devices.push_back(Device{textForm(*hwid), text(entry, "platform"), text(entry, "device_model"),
                                      dateOrAbsent(entry, "created_at")});
    }
    return info;
}

std::optional<QString> ConnectionLink::shareable() const {
    // An empty subscription URL falls through to the crypto link, which may itself be absent.
    if (subscriptionUrl && !subscriptionUrl->isEmpty()) return subscriptionUrl;
    return happCryptoLink;
}

ConnectionLink ConnectionLink::fromJson(const Json &json) {
    std::optional<QString> happ = textOrAbsent(json, "happ_scheme_link");
    std::optional<QString> redirect = textOrAbsent(json, "happ_redirect_link");
    return ConnectionLink{textOrAbsent(json, "subscription_url"), textOrAbsent(json, "happ_crypto_link"),
                          happ ? happ : redirect};
}

ReferralInfo ReferralInfo::fromJson(const Json &json) {
    QString link = text(json, "referral_link");
    QString botLink = text(json, "bot_referral_link");
    // An empty or missing referral_link falls back to bot_referral_link.
    return ReferralInfo{link.isEmpty() ? botLink : link,         integer(json, "total_referrals", 0),
                        integer(json, "active_referrals", 0),    number(json, "total_earnings_rubles", 0),
                        integer(json, "total_earnings_days", 0), integer(json, "commission_percent", 0)};
}

TicketMessage TicketMessage::fromJson(const Json &json) {
    checkText(json, {"created_at"});
    // Qualified because, inside TicketMessage, the name text would find the data member first.
    return TicketMessage{requiredInteger(json, "id"), fields::text(json, "message_text"), flag(json, "is_from_admin"),
                         flag(json, "has_media")};
}

Ticket Ticket::fromJson(const Json &json) {
    checkText(json, {"updated_at"});
    auto last = json.find("last_message");
    std::optional<TicketMessage> lastMessage;
    // A non-object last_message, such as a string, is ignored instead of failing, but an object
    // must parse as a message, so one without an id throws.
    if (last != json.end() && last->is_object()) lastMessage = TicketMessage::fromJson(*last);
    // A missing or null status reads as "open".
    return Ticket{requiredInteger(json, "id"), text(json, "title"), text(json, "status", QStringLiteral("open")),
                  lastMessage};
}

TicketDetail TicketDetail::fromJson(const Json &json) {
    TicketDetail detail{requiredInteger(json, "id"),
                        text(json, "title"),
                        text(json, "status", QStringLiteral("open")),
                        flag(json, "is_reply_blocked"),
                        {}};
    for (const Json &entry : arrayOrEmpty(json, "messages")) {
        // Entries that are not objects are dropped silently.
        if (entry.is_object()) detail.messages.push_back(TicketMessage::fromJson(entry));
    }
    return detail;
}

FaqItem FaqItem::fromJson(const Json &json) { return FaqItem{text(json, "title"), text(json, "content")}; }

QUrl DeepLinkToken::telegramUri(const QString &linkHost) const {
    QUrl link;
    link.setScheme(QStringLiteral("https"));
    link.setHost(linkHost);
    link.setPath(u'/' + botUsername);
    // The prefix and token are percent-encoded together as the start value: token "a b" gives
    // start=webauth_a%20b.
    link.setQuery(QStringLiteral("start=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("webauth_") + token)));
    return link;
}

DeepLinkToken DeepLinkToken::fromJson(const Json &json) {
    const std::optional<QString> token = textOrAbsent(json, "token");
    const std::optional<QString> bot = textOrAbsent(json, "bot_username");
    // Checked here so a missing token reports AnswerFieldNotString naming its key instead of
    // yielding an empty string.
    if (!token)
        throw FormatError(
            Failure(FailureCode::AnswerFieldNotString, {{QStringLiteral("key"), QStringLiteral("token")}}));
    if (!bot)
        throw FormatError(
            Failure(FailureCode::AnswerFieldNotString, {{QStringLiteral("key"), QStringLiteral("bot_username")}}));
    // expires_in must be a number; a fraction is truncated.
    return DeepLinkToken{*token, *bot, requiredInteger(json, "expires_in")};
}

} // namespace velto
