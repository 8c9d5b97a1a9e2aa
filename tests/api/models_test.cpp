/*
 * Checks how the API models parse JSON answers. The tests cover which defaults absent or null
 * fields take, which wrong types raise FormatError, and which wrong types are dropped instead.
 * They also check values derived from parsed data, such as traffic progress, the shareable link,
 * the referral fallback and the deep link's URI. Most tests loop over tables of cases and print
 * the text of any failing case.
 */
#include "api/models.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

// Every case text here is valid JSON; only its shape and value types vary.
Json parsed(const char *text) { return Json::parse(text); }

// Wraps an inner object in an answer that reports a subscription.
Json subscriptionWith(const Json &inner) { return Json{{"has_subscription", true}, {"subscription", inner}}; }

TEST(Subscription, WithoutAnInnerObjectEveryFieldHasItsDefault) {
    // A null inner object and an absent one must give the same result.
    for (const char *text :
         {R"({"has_subscription": false, "subscription": null})", R"({"has_subscription": false})"}) {
        const Subscription s = Subscription::fromJson(parsed(text));
        EXPECT_FALSE(s.hasSubscription || s.isTrial || s.isActive || s.freezeAvailable) << text;
        EXPECT_EQ(s.daysLeft, 0);
        EXPECT_EQ(s.timeLeftDisplay, QString());
        EXPECT_EQ(s.freezesLeft, 0);
        // freezeDays defaults to 7, not 0, when nothing is given.
        EXPECT_EQ(s.freezeDays, 7);
        EXPECT_FALSE(s.traffic.has_value());
        EXPECT_FALSE(s.subscriptionUrl.has_value());
    }
}

TEST(Subscription, ReadsTheInnerObject) {
    const Subscription s = Subscription::fromJson(parsed(R"({
        "has_subscription": true,
        "subscription": {"is_trial": false, "is_active": true, "days_left": 12.9, "time_left_display": "12 дней",
                         "subscription_url": "https://sub.example/abc", "tariff_name": "Стандарт",
                         "end_date": "2027-01-01T00:00:00Z", "status": "active", "device_limit": 3,
                         "freeze_available": true, "freeze_reason": null, "freezes_left": 2, "freeze_days": 14,
                         "traffic_limit_gb": 100, "traffic_used_gb": 12.5, "is_unlimited": false}})"));
    EXPECT_TRUE(s.hasSubscription);
    EXPECT_TRUE(s.isActive);
    // A days_left of 12.9 is truncated to 12, not rounded.
    EXPECT_EQ(s.daysLeft, 12);
    EXPECT_EQ(s.timeLeftDisplay, QStringLiteral("12 дней"));
    EXPECT_EQ(s.subscriptionUrl, QStringLiteral("https://sub.example/abc"));
    EXPECT_EQ(s.tariffName, QStringLiteral("Стандарт"));
    EXPECT_TRUE(s.freezeAvailable);
    EXPECT_FALSE(s.freezeReason.has_value());
    EXPECT_EQ(s.freezesLeft, 2);
    EXPECT_EQ(s.freezeDays, 14);
    ASSERT_TRUE(s.traffic.has_value());
    EXPECT_EQ(s.traffic->limitGb, 100.0);
    EXPECT_EQ(s.traffic->usedGb, 12.5);
}

TEST(Subscription, MalformedAnswersAreFormatErrors) {
    // Each case has one field of the wrong type. A freeze_days of 1e300 is a number, but it lies
    // outside the integer range, so it fails too.
    const char *cases[] = {
        R"({"has_subscription": true, "subscription": "yes"})",
        R"({"has_subscription": true, "subscription": {"days_left": "12"}})",
        R"({"has_subscription": true, "subscription": {"subscription_url": 5}})",
        R"({"has_subscription": true, "subscription": {"status": true}})",
        R"({"has_subscription": true, "subscription": {"device_limit": "3"}})",
        R"({"has_subscription": true, "subscription": {"freeze_days": 1e300}})",
    };
    for (const char *text : cases) EXPECT_THROW(Subscription::fromJson(parsed(text)), FormatError) << text;
}

TEST(Subscription, FrozenOnlyUntilALaterTime) {
    // The times are an hour either side of the clock at the test's start, so the cases stay valid
    // whenever the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Text that is not a date, null and a number all count as not frozen rather than as errors.
    struct Case {
        Json frozenUntil;
        bool frozen;
    } cases[] = {
        {now.addSecs(3600).toString(Qt::ISODate).toStdString(), true},
        {now.addSecs(-3600).toString(Qt::ISODate).toStdString(), false},
        {"не дата", false},
        {nullptr, false},
        {42, false},
    };
    for (const Case &c : cases) {
        const Subscription s = Subscription::fromJson(subscriptionWith({{"frozen_until", c.frozenUntil}}));
        EXPECT_EQ(s.isFrozen(), c.frozen) << c.frozenUntil.dump();
    }
}

TEST(TrafficUsage, Rules) {
    // The rows show these rules. A zero limit means unlimited, even with is_unlimited false. Use
    // beyond the limit gives 0 remaining and progress capped at 1. Using 12.5 of 50 leaves 37.5,
    // with progress 0.25. A negative limit, or an amount given as text, is dropped and makes the
    // usage not displayable. An is_unlimited given as text is ignored.
    struct Case {
        const char *json;
        std::optional<double> limit, used;
        bool unlimited, displayable;
        double remaining, progress;
    } cases[] = {
        {R"({"traffic_limit_gb": 0, "traffic_used_gb": 3, "is_unlimited": false})", 0.0, 3.0, true, true, 0, 0},
        {R"({"traffic_limit_gb": 50, "traffic_used_gb": 60})", 50.0, 60.0, false, true, 0, 1},
        {R"({"traffic_limit_gb": 50, "traffic_used_gb": 12.5})", 50.0, 12.5, false, true, 37.5, 0.25},
        {R"({"traffic_limit_gb": -5, "traffic_used_gb": 1, "is_unlimited": false})", std::nullopt, 1.0, false, false, 0,
         0},
        {R"({"traffic_limit_gb": 10, "traffic_used_gb": "3"})", 10.0, std::nullopt, false, false, 10, 0},
        {R"({"traffic_used_gb": 3, "is_unlimited": true})", std::nullopt, 3.0, true, true, 0, 0},
        {R"({"traffic_limit_gb": null, "traffic_used_gb": null, "is_unlimited": "true"})", std::nullopt, std::nullopt,
         false, false, 0, 0},
    };
    for (const Case &c : cases) {
        const TrafficUsage t = TrafficUsage::fromJson(parsed(c.json));
        EXPECT_EQ(t.limitGb, c.limit) << c.json;
        EXPECT_EQ(t.usedGb, c.used) << c.json;
        EXPECT_EQ(t.isUnlimited(), c.unlimited) << c.json;
        EXPECT_EQ(t.isDisplayable(), c.displayable) << c.json;
        // EXPECT_DOUBLE_EQ allows a few units of rounding error, unlike the exact checks above.
        EXPECT_DOUBLE_EQ(t.remainingGb(), c.remaining) << c.json;
        EXPECT_DOUBLE_EQ(t.progress(), c.progress) << c.json;
    }
}

TEST(Me, Rules) {
    // The email is trimmed, and a null telegram_id and username are accepted.
    const Me me = Me::fromJson(parsed(R"({"id": 7, "telegram_id": null, "username": null, "first_name": "Аня",
        "language": "ru", "balance_rubles": 350.5, "referral_code": "ABC", "email": "  a@b.test ",
        "email_verified": true, "tenure_badge": "veteran"})"));
    EXPECT_DOUBLE_EQ(me.balance, 350.5);
    EXPECT_EQ(me.referralCode, QStringLiteral("ABC"));
    EXPECT_EQ(me.email, QStringLiteral("a@b.test"));
    EXPECT_TRUE(me.emailVerified);
    EXPECT_EQ(me.tenureBadge, QStringLiteral("veteran"));

    // An all-blank email becomes absent, and a tenure badge of king is dropped rather than
    // rejected.
    const Me bare = Me::fromJson(parsed(R"({"id": 7, "email": "   ", "tenure_badge": "king"})"));
    EXPECT_EQ(bare.balance, 0);
    EXPECT_FALSE(bare.email.has_value());
    EXPECT_FALSE(bare.tenureBadge.has_value());
    EXPECT_FALSE(bare.emailVerified);
}

TEST(Me, MalformedAnswersAreFormatErrors) {
    // An object without id fails, and so does any present field of the wrong type or a top-level
    // array.
    const char *cases[] = {
        R"({})",
        R"({"id": "7"})",
        R"({"id": 7, "balance_rubles": "350"})",
        R"({"id": 7, "telegram_id": "x"})",
        R"({"id": 7, "username": 5})",
        R"({"id": 7, "email": false})",
        R"([])",
    };
    for (const char *text : cases) EXPECT_THROW(Me::fromJson(parsed(text)), FormatError) << text;
}

TEST(TrialInfo, Rules) {
    // A duration_days of 3.7 is truncated to 3, and a requires_payment given as 1 reads as false,
    // so a number is not taken as true.
    const TrialInfo t = TrialInfo::fromJson(
        parsed(R"({"is_available": true, "duration_days": 3.7, "requires_payment": 1, "device_limit": null,
                   "reason_unavailable": null})"));
    EXPECT_TRUE(t.isAvailable);
    EXPECT_EQ(t.durationDays, 3);
    EXPECT_FALSE(t.requiresPayment);
    // A reason_unavailable that is neither text nor null is an error.
    EXPECT_THROW(TrialInfo::fromJson(parsed(R"({"reason_unavailable": 1})")), FormatError);
}

TEST(DevicesInfo, SkipsEntriesWithoutAnIdentifier) {
    // Entries whose hwid is null, and entries that are not objects, are skipped. A numeric hwid is
    // kept as text, so two devices remain.
    const DevicesInfo info = DevicesInfo::fromJson(parsed(R"({"device_limit": 3, "devices": [
        {"hwid": null, "platform": "windows"}, "not an object", {"hwid": 123, "platform": "linux"},
        {"hwid": "ab12", "device_model": "PC", "created_at": "2026-01-02T03:04:05Z"}]})"));
    EXPECT_EQ(info.deviceLimit, 3);
    ASSERT_EQ(info.devices.size(), 2u);
    EXPECT_EQ(info.devices[0].hwid, QStringLiteral("123"));
    EXPECT_EQ(info.devices[0].platform, QStringLiteral("linux"));
    EXPECT_EQ(info.devices[0].deviceModel, QString());
    EXPECT_FALSE(info.devices[0].createdAt.has_value());
    EXPECT_EQ(info.devices[1].hwid, QStringLiteral("ab12"));
    ASSERT_TRUE(info.devices[1].createdAt.has_value());
    EXPECT_EQ(info.devices[1].createdAt->toUTC(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // A null devices list gives an empty list, not an error.
    EXPECT_TRUE(DevicesInfo::fromJson(parsed(R"({"devices": null})")).devices.empty());
}

TEST(ConnectionLink, ShareablePrefersTheSubscriptionUrl) {
    // The rows show these rules. An empty subscription_url gives way to the crypto link, while a
    // non-empty one wins. An answer with only hide_link yields neither link. happLink takes the
    // scheme link over the redirect link when the scheme link is present, and it never feeds
    // shareable.
    struct Case {
        const char *json;
        std::optional<QString> happ, shareable;
    } cases[] = {
        {R"({"subscription_url": "", "happ_crypto_link": "happ://crypt/x"})", std::nullopt,
         QStringLiteral("happ://crypt/x")},
        {R"({"subscription_url": "https://s/1", "happ_crypto_link": "happ://crypt/x"})", std::nullopt,
         QStringLiteral("https://s/1")},
        {R"({"hide_link": true})", std::nullopt, std::nullopt},
        {R"({"happ_scheme_link": null, "happ_redirect_link": "https://r"})", QStringLiteral("https://r"), std::nullopt},
        {R"({"happ_scheme_link": "happ://add/1", "happ_redirect_link": "https://r"})", QStringLiteral("happ://add/1"),
         std::nullopt},
    };
    for (const Case &c : cases) {
        const ConnectionLink link = ConnectionLink::fromJson(parsed(c.json));
        EXPECT_EQ(link.happLink, c.happ) << c.json;
        EXPECT_EQ(link.shareable(), c.shareable) << c.json;
    }
}

TEST(ReferralInfo, FallsBackToTheBotLink) {
    // An empty, null or absent referral_link each fall back to bot_referral_link.
    const char *cases[] = {R"({"referral_link": "", "bot_referral_link": "https://t/bot"})",
                           R"({"referral_link": null, "bot_referral_link": "https://t/bot"})",
                           R"({"bot_referral_link": "https://t/bot"})"};
    for (const char *text : cases) {
        EXPECT_EQ(ReferralInfo::fromJson(parsed(text)).link, QStringLiteral("https://t/bot")) << text;
    }
    const ReferralInfo r = ReferralInfo::fromJson(parsed(R"({"referral_link": "https://site/r/1",
        "total_referrals": 4, "active_referrals": 2, "total_earnings_rubles": 99.5, "total_earnings_days": 7,
        "commission_percent": 10})"));
    EXPECT_EQ(r.link, QStringLiteral("https://site/r/1"));
    EXPECT_EQ(r.totalReferrals, 4);
    EXPECT_EQ(r.activeReferrals, 2);
    EXPECT_DOUBLE_EQ(r.totalEarningsRubles, 99.5);
    EXPECT_EQ(r.totalEarningsDays, 7);
    EXPECT_EQ(r.commissionPercent, 10);
    // With neither link present, the link is empty text.
    EXPECT_EQ(ReferralInfo::fromJson(parsed("{}")).link, QString());
}

TEST(Ticket, Rules) {
    // A status that is not given reads as open. A null updated_at and an unparsable created_at are
    // accepted, and hasMedia defaults to false.
    const Ticket t = Ticket::fromJson(parsed(R"({"id": 5, "title": "Помощь", "updated_at": null,
        "last_message": {"id": 9, "message_text": "Ответ", "is_from_admin": true, "created_at": "x"}})"));
    EXPECT_EQ(t.id, 5);
    EXPECT_EQ(t.status, QStringLiteral("open"));
    ASSERT_TRUE(t.lastMessage.has_value());
    EXPECT_EQ(t.lastMessage->id, 9);
    EXPECT_EQ(t.lastMessage->text, QStringLiteral("Ответ"));
    EXPECT_TRUE(t.lastMessage->fromAdmin);
    EXPECT_FALSE(t.lastMessage->hasMedia);

    // A last_message that is not an object is dropped. An object without its id fails the whole
    // ticket, as does a ticket without id.
    EXPECT_FALSE(Ticket::fromJson(parsed(R"({"id": 1, "last_message": "текст"})")).lastMessage.has_value());
    EXPECT_THROW(Ticket::fromJson(parsed(R"({"title": "без номера"})")), FormatError);
    EXPECT_THROW(Ticket::fromJson(parsed(R"({"id": 1, "last_message": {"message_text": "x"}})")), FormatError);
}

TEST(DeepLinkToken, LinkOpensTheBotWithTheTokenEncoded) {
    // An expires_in of 299.9 becomes 299. The token is percent-encoded into the start parameter
    // after a webauth_ prefix, so "+", "/", "=" and "&" cannot break the query.
    const DeepLinkToken link =
        DeepLinkToken::fromJson(parsed(R"({"token": "a+b/c=d&e", "bot_username": "velto_bot", "expires_in": 299.9})"));
    EXPECT_EQ(link.expiresIn, 299);
    EXPECT_EQ(link.telegramUri(QStringLiteral("t.me")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://t.me/velto_bot?start=webauth_a%2Bb%2Fc%3Dd%26e"));
}

TEST(DeepLinkToken, EveryKeyIsRequired) {
    // Each case leaves out one key or gives one the wrong type; an expires_in given as numeric
    // text is still rejected.
    for (const char *text :
         {R"({"bot_username": "b", "expires_in": 60})", R"({"token": "t", "expires_in": 60})",
          R"({"token": "t", "bot_username": "b"})", R"({"token": 5, "bot_username": "b", "expires_in": 60})",
          R"({"token": "t", "bot_username": "b", "expires_in": "60"})"}) {
        EXPECT_THROW(DeepLinkToken::fromJson(parsed(text)), FormatError) << text;
    }
}

} // namespace
} // namespace velto
