#include "l10n/strings.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace velto {
namespace {

QString text(std::u8string_view utf8) {
    return QString::fromUtf8(reinterpret_cast<const char *>(utf8.data()), qsizetype(utf8.size()));
}

QString key(const StringEntry &entry) { return QString::fromLatin1(entry.key.data(), qsizetype(entry.key.size())); }

QSet<QString> placeholders(const QString &s) {
    static const QRegularExpression braces(QStringLiteral("\\{([^{}]*)\\}"));
    QSet<QString> names;
    for (const auto &match : braces.globalMatch(s)) names.insert(match.captured(1));
    return names;
}

const S ru = S::of(QStringLiteral("ru"));
const S en = S::of(QStringLiteral("en"));

TEST(StringTable, HasSnakeCaseKeysEachOnce) {
    static const QRegularExpression snakeCase(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)*$"));
    QSet<QString> keys;
    for (const StringEntry &entry : stringTable()) {
        EXPECT_TRUE(snakeCase.match(key(entry)).hasMatch()) << entry.key;
        keys.insert(key(entry));
    }
    EXPECT_EQ(keys.size(), qsizetype(stringTable().size()));
}

TEST(StringTable, EveryKeyFindsItsOwnNonEmptyTextInBothLanguages) {
    for (const StringEntry &entry : stringTable()) {
        EXPECT_FALSE(entry.ru.empty()) << entry.key;
        EXPECT_FALSE(entry.en.empty()) << entry.key;
        EXPECT_EQ(ru.t(key(entry)), text(entry.ru)) << entry.key;
        EXPECT_EQ(en.t(key(entry)), text(entry.en)) << entry.key;
    }
}

TEST(StringTable, BothLanguagesCarryTheSameKnownPlaceholders) {
    const QSet<QString> known{"used", "limit", "amount", "ms", "name", "days", "bot", "email", "n", "left", "date", "p",
                              "ok", "total", "time", "reason", "mode", "address", "host",
                              // failures (format/failure.h)
                              "key", "bytes", "status", "folder", "path", "output"};
    for (const StringEntry &entry : stringTable()) {
        const QSet<QString> inRu = placeholders(text(entry.ru));
        EXPECT_EQ(inRu, placeholders(text(entry.en))) << entry.key;
        EXPECT_TRUE(known.contains(inRu)) << entry.key;
    }
}

TEST(StringTable, QuotedTextsAreExact) {
    struct Case {
        const char *key;
        std::u8string_view ru, en;
    } cases[] = {
        {"traffic_usage", u8"{used} / {limit} ГБ", u8"{used} / {limit} GB"},
        {"traffic_remaining", u8"Осталось {amount} ГБ", u8"{amount} GB left"},
        {"traffic_near_limit", u8"Осталось мало: {amount} ГБ", u8"Only {amount} GB left"},
        {"offline", u8"Нет связи с сервером — подключение по сохранённым настройкам",
         u8"No connection to the server — using saved settings"},
        {"probe_checking", u8"Проверяю, идёт ли интернет…", u8"Checking the connection…"},
        {"probe_ok", u8"✅ Интернет через VPN идёт · {ms} мс", u8"✅ Internet works through VPN · {ms} ms"},
        {"probe_fail",
         u8"⚠️ VPN подключён, но интернет не идёт — сеть режет этот "
         u8"сервер",
         u8"⚠️ VPN is on, but no internet — the network blocks this server"},
        {"probe_switch", u8"Переключить на «{name}»", u8"Switch to “{name}”"},
        {"trial_get", u8"🎁 {days} дня бесплатно", u8"🎁 {days} days free"},
        {"invite", u8"Пригласить друга — 30 % с его оплат", u8"Invite a friend — 30% of their payments"},
        {"login_email_bad", u8"Неверная почта или пароль", u8"Wrong email or password"},
        {"reg_check", u8"Проверьте почту и пароль (от 8 символов)", u8"Check the email and password (8+ characters)"},
        {"forgot_sent",
         u8"Если эта почта зарегистрирована — письмо со ссылкой для нового пароля уже в пути. Не пришло за 10 "
         u8"минут (загляни в «Спам») — напиши в поддержку: @{bot}",
         u8"If this email is registered, a reset link is on its way. Nothing in 10 minutes (check Spam)? Contact "
         u8"support: @{bot}"},
        {"email_sent", u8"Письмо отправлено на {email} — открой ссылку из письма",
         u8"Email sent to {email} — open the link inside"},
        {"freeze_hint",
         u8"Уезжаете? VPN выключится, а срок подписки продлится на эти дни. Осталось в этом году: {left}",
         u8"Going away? The VPN pauses and your subscription is extended by these days. Left this year: {left}"},
        {"frozen_until", u8"Заморожена до {date} — VPN выключен", u8"Frozen until {date} — VPN paused"},
        {"freeze_err_limit", u8"В этом году заморозки закончились: можно 2 раза в год",
         u8"No freezes left this year (2 per year)"},
        {"topup_range", u8"Сумма от и до:", u8"Amount between:"},
        {"promo_err_already_used_by_user", u8"Вы уже применяли этот промокод", u8"You have already used this code"},
        {"tenure_badge_member", u8"🛡 Свой", u8"🛡 Insider"},
        {"tenure_badge_veteran", u8"⚔️ Ветеран", u8"⚔️ Veteran"},
        {"buy_ok", u8"✅ Подписка оформлена", u8"✅ Subscription activated"},
        {"ref_how", u8"Друг получает пробный период, а вы — {p} % с каждой его оплаты на баланс.",
         u8"Your friend gets a free trial, you get {p}% of each of their payments."},
        {"renew_ok_until", u8"Подписка продлена до", u8"Renewed until"},
        {"month2", u8"месяца", u8"months"},
        {"month5", u8"месяцев", u8"months"},
        {"years", u8"года", u8"years"},
        {"support_media", u8"📎 вложение (смотрите в боте)", u8"📎 attachment (see in the bot)"},
        {"ticket_answered", u8"есть ответ", u8"answered"},
        {"status_count", u8"{ok} из {total} направлений работают", u8"{ok} of {total} directions working"},
        {"status_updated", u8"Последняя проверка: {time}", u8"Last check: {time}"},
        {"kill_switch", u8"Блокировать соединения без VPN", u8"Block connections without VPN"},
        {"allow_lan", u8"Разрешить локальную сеть", u8"Allow local network"},
        {"internet_blocked", u8"Интернет заблокирован до подключения VPN",
         u8"Internet is blocked until the VPN connects"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ru.t(QString::fromLatin1(c.key)), text(c.ru)) << c.key;
        EXPECT_EQ(en.t(QString::fromLatin1(c.key)), text(c.en)) << c.key;
    }
}

// The account service's codes that screens turn into keys.
TEST(StringTable, HasTheKeysThatScreensBuildFromServiceCodes) {
    struct Family {
        const char *prefix;
        QStringList codes;
    } families[] = {
        {"tenure_badge_", {"member", "veteran", "legend"}},
        {"freeze_err_", {"too_short", "limit", "trial", "not_active", "disabled", "frozen"}},
        {"promo_err_",
         {"not_found", "expired", "inactive", "not_yet_valid", "used", "already_used_by_user", "active_discount_exists",
          "no_subscription_for_days", "not_first_purchase", "daily_limit", "trial_subscription_exists",
          "traffic_not_applicable"}},
        {"ticket_", {"open", "pending", "answered", "closed"}},
    };
    for (const Family &family : families) {
        for (const QString &code : family.codes) {
            const QString built = QString::fromLatin1(family.prefix) + code;
            EXPECT_NE(ru.t(built), built);
            EXPECT_NE(en.t(built), built);
        }
    }
}

TEST(StringTable, NamedPairsShareTheirText) {
    const std::pair<const char *, const char *> pairs[] = {
        {"devices", "pkg_devices"}, {"renew_pay", "buy_pay"}, {"ticket_open", "ticket_pending"}};
    for (const auto &[a, b] : pairs) {
        for (const S &s : {ru, en})
            EXPECT_EQ(s.t(QString::fromLatin1(a)), s.t(QString::fromLatin1(b))) << a << " " << b;
    }
}

// Messages that send the user to a button must name it as the button reads.
TEST(StringTable, MessagesNameTheButtonsTheyPointTo) {
    const std::pair<const char *, const char *> mentions[] = {
        {"link_hidden", "open_happ"}, {"topup_after", "refresh"}, {"buy_after_topup", "refresh"}};
    for (const auto &[message, button] : mentions) {
        const QString quoted = text(u8"«") + ru.t(QString::fromLatin1(button)) + text(u8"»");
        EXPECT_TRUE(ru.t(QString::fromLatin1(message)).contains(quoted)) << message;
        EXPECT_TRUE(en.t(QString::fromLatin1(message)).contains(en.t(QString::fromLatin1(button)))) << message;
    }
}

TEST(S, TakesTheLanguageOfTheLocaleAndRussianForAnyOther) {
    struct Case {
        QString locale;
        const char *language;
    } cases[] = {
        {"", "ru"},      {"ru", "ru"}, {"ru_RU", "ru"}, {"en", "en"},          {"en_GB", "en"},
        {"en-US", "en"}, {"de", "ru"}, {"iw", "ru"},    {"zz_nonsense", "ru"},
    };
    for (const Case &c : cases) {
        const S s = S::of(c.locale);
        EXPECT_EQ(s.languageCode(), QString::fromLatin1(c.language)) << c.locale.toStdString();
        const S &expected = c.language == std::string_view("en") ? en : ru;
        EXPECT_EQ(s.t(QStringLiteral("connect")), expected.t(QStringLiteral("connect")));
    }
    EXPECT_NE(ru.t(QStringLiteral("connect")), en.t(QStringLiteral("connect")));
}

TEST(S, KeyTheTableLacksComesBackUnchanged) {
    const QString lacking[] = {QStringLiteral("freeze_err_unknown_code"),
                               QStringLiteral("ticket_archived"),
                               QStringLiteral("Connect"),
                               QStringLiteral("connect "),
                               QString(),
                               text(u8"подключить")};
    for (const QString &k : lacking) {
        EXPECT_EQ(ru.t(k), k);
        EXPECT_EQ(en.t(k), k);
    }
}

TEST(S, CallerReplacesPlaceholdersAndAnUnreplacedOneStaysVisible) {
    const QString usage = en.t(QStringLiteral("traffic_usage"));
    EXPECT_EQ(QString(usage)
                  .replace(QStringLiteral("{used}"), QStringLiteral("1.5"))
                  .replace(QStringLiteral("{limit}"), QStringLiteral("50")),
              QStringLiteral("1.5 / 50 GB"));
    EXPECT_EQ(QString(usage).replace(QStringLiteral("{used}"), QStringLiteral("1.5")),
              QStringLiteral("1.5 / {limit} GB"));
}

TEST(Strings, FollowsALanguageChangeAndNotifiesOnlyOnARealOne) {
    Strings strings;
    QSignalSpy changed(&strings, &Strings::languageChanged);
    EXPECT_EQ(strings.language(), QStringLiteral("ru"));
    EXPECT_EQ(strings.t(QStringLiteral("connect")), ru.t(QStringLiteral("connect")));

    strings.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(strings.language(), QStringLiteral("en"));
    EXPECT_EQ(strings.t(QStringLiteral("connect")), QStringLiteral("Connect"));

    strings.setLanguage(QStringLiteral("en_US"));
    EXPECT_EQ(changed.count(), 1);

    strings.setLanguage(QStringLiteral("de"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(strings.language(), QStringLiteral("ru"));
    EXPECT_EQ(strings.t(QStringLiteral("connect")), ru.t(QStringLiteral("connect")));
}

TEST(Strings, QmlBindingThatPassesTheLanguageFollowsAChange) {
    Strings strings;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("S"), &strings);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        QtObject {
            property string label: S.t("connect", S.language)
            property string missing: S.t("no_such_key", S.language)
        })",
                      QUrl());
    const std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    EXPECT_EQ(item->property("label").toString(), ru.t(QStringLiteral("connect")));
    EXPECT_EQ(item->property("missing").toString(), QStringLiteral("no_such_key"));

    strings.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(item->property("label").toString(), QStringLiteral("Connect"));
    strings.setLanguage(QStringLiteral("ru"));
    EXPECT_EQ(item->property("label").toString(), ru.t(QStringLiteral("connect")));
}

} // namespace
} // namespace velto
