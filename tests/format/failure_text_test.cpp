/*
 * Tests the failure-text layer. Each FailureCode maps to a key with Russian and English texts,
 * failureText renders a Failure in the language given, and russianText renders the Russian. A
 * Failure can hold named arguments for its placeholders and a nested cause that is written into
 * its text. It can also carry a separate Russian wording that is used for Russian only. The
 * exception types carry a Failure or plain text; their what() and message stay Russian, while
 * failureText renders the carried failure in the requested language.
 */
#include "api/http.h"
#include "format/failure_text.h"
#include "json/json.h"
#include "storage/local_store.h"
#include "platform/secure_storage.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>

namespace velto::testing {
namespace {

// The Russian and English values passed as the language argument of failureText.
const S kRu = S::of(QStringLiteral("ru"));
const S kEn = S::of(QStringLiteral("en"));

bool cyrillic(const QString &text) {
    // Any single character from U+0400 to U+04FF counts. The static pattern is compiled once.
    static const QRegularExpression letter(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return text.contains(letter);
}

using Args = QList<std::pair<QString, QString>>;

TEST(FailureTextTest, EveryCodeHasBothLanguages) {
    // The loop assumes the codes run from 0 up to Count with no gaps.
    for (int i = 0; i < int(FailureCode::Count); ++i) {
        const std::string_view key = failureKey(FailureCode(i));
        SCOPED_TRACE(std::string(key));
        // The string_view is turned into a QString using its explicit size rather than relying on
        // a terminator.
        const QString name = QString::fromLatin1(key.data(), qsizetype(key.size()));
        ASSERT_TRUE(name.startsWith(QStringLiteral("fail_")));
        // Only the Russian side is asked whether the key exists; the English side is checked
        // through a non-empty text with no Cyrillic letters.
        ASSERT_TRUE(kRu.has(name));
        EXPECT_FALSE(kRu.t(name).isEmpty());
        EXPECT_FALSE(kEn.t(name).isEmpty());
        EXPECT_FALSE(cyrillic(kEn.t(name))) << kEn.t(name).toStdString();
    }
}

// Every failure with the texts the user reads: Russian as it has always been worded, English new.
TEST(FailureTextTest, EachFailureInBothLanguages) {
    struct Case {
        Failure failure;
        const char *russian;
        const char *english;
    };
    // The placeholder name shared by the AnswerField and TokensField codes.
    const QString key = QStringLiteral("key");
    // Nested cases show how causes are written. ServiceUnreachable over NetworkTimeout gives
    // "Server unreachable (timed out)". SubscriptionNotLoaded puts its cause after a colon, and
    // StoreNotWritten puts the cause after its name argument.
    const Case cases[] = {
        {Failure(FailureCode::ServiceNoAddress), "Сервер недоступен (адрес сервиса не задан)",
         "Server unreachable (no service address set)"},
        {Failure(FailureCode::ServiceUnreachable, Failure(FailureCode::NetworkTimeout)),
         "Сервер недоступен (время ожидания истекло)", "Server unreachable (timed out)"},
        {Failure(FailureCode::ServiceUnreachable,
                 Args{{QStringLiteral("reason"), QStringLiteral("Connection refused")}}),
         "Сервер недоступен (Connection refused)", "Server unreachable (Connection refused)"},
        {Failure(FailureCode::NetworkTimeout), "время ожидания истекло", "timed out"},
        {Failure(FailureCode::AnswerTooLarge, Args{{QStringLiteral("bytes"), QStringLiteral("1024")}}),
         "ответ больше 1024 байт", "answer larger than 1024 bytes"},
        {Failure(FailureCode::SignInExpired), "Время входа истекло — попробуйте ещё раз",
         "Sign-in timed out — try again"},
        {Failure(FailureCode::AnswerNotObject), "ответ сервера не JSON-объект", "server answer is not a JSON object"},
        {Failure(FailureCode::AnswerExpectedObject), "ответ сервера: ожидался JSON-объект",
         "server answer: a JSON object expected"},
        {Failure(FailureCode::AnswerFieldNotInteger, Args{{key, QStringLiteral("days")}}),
         "ответ сервера: \"days\" должен быть целым числом в допустимых пределах",
         "server answer: \"days\" must be a whole number in range"},
        {Failure(FailureCode::AnswerFieldNotNumber, Args{{key, QStringLiteral("balance")}}),
         "ответ сервера: \"balance\" должен быть числом", "server answer: \"balance\" must be a number"},
        {Failure(FailureCode::AnswerFieldNotString, Args{{key, QStringLiteral("payment_url")}}),
         "ответ сервера: \"payment_url\" должен быть строкой", "server answer: \"payment_url\" must be a string"},
        {Failure(FailureCode::AnswerFieldNotObject, Args{{key, QStringLiteral("user")}}),
         "ответ сервера: \"user\" должен быть объектом", "server answer: \"user\" must be an object"},
        {Failure(FailureCode::AnswerFieldNotList, Args{{key, QStringLiteral("items")}}),
         "ответ сервера: \"items\" должен быть списком", "server answer: \"items\" must be a list"},
        {Failure(FailureCode::AnswerFieldNotAddress, Args{{key, QStringLiteral("payment_url")}}),
         "ответ сервера: \"payment_url\" не является адресом", "server answer: \"payment_url\" is not an address"},
        {Failure(FailureCode::TokensFieldNotText, Args{{key, QStringLiteral("access_token")}}),
         "токены: \"access_token\" не текст", "tokens: \"access_token\" is not text"},
        {Failure(FailureCode::TokensNotObject), "токены: не JSON-объект", "tokens: not a JSON object"},
        {Failure(FailureCode::TokensExpiryNotNumber), "токены: \"expires_in\" не число",
         "tokens: \"expires_in\" is not a number"},
        {Failure(FailureCode::TokensExpiryOutOfRange), "токены: \"expires_in\" вне диапазона",
         "tokens: \"expires_in\" out of range"},
        {Failure(FailureCode::SubscriptionNotList), "подписка не JSON-массив (нужен User-Agent с правилом XRAY_JSON)",
         "subscription is not a JSON array (needs a User-Agent with the XRAY_JSON rule)"},
        {Failure(FailureCode::SubscriptionHttp, Args{{QStringLiteral("status"), QStringLiteral("503")}}),
         "подписка: HTTP 503", "subscription: HTTP 503"},
        {Failure(FailureCode::SubscriptionNotLoaded,
                 Failure(FailureCode::SubscriptionHttp, Args{{QStringLiteral("status"), QStringLiteral("404")}})),
         "Подписка не загрузилась: подписка: HTTP 404", "Subscription did not load: subscription: HTTP 404"},
        {Failure(FailureCode::NoActiveSubscription), "Нет активной подписки", "No active subscription"},
        {Failure(FailureCode::ConfigNotObject), "конфигурация не JSON-объект", "configuration is not a JSON object"},
        {Failure(FailureCode::AwgConfigInvalid), "AmneziaWG: неверная конфигурация",
         "AmneziaWG: invalid configuration"},
        {Failure(FailureCode::FolderNotMade, Args{{QStringLiteral("folder"), QStringLiteral("/run/v")}}),
         "не удалось создать папку /run/v", "could not create the folder /run/v"},
        {Failure(FailureCode::FolderNotOurs, Args{{QStringLiteral("folder"), QStringLiteral("/tmp/v")}}),
         "чужая папка /tmp/v", "the folder /tmp/v belongs to another user"},
        {Failure(FailureCode::AwgNoHelper), "AmneziaWG: нет модуля в этой сборке",
         "AmneziaWG: this build has no module for it"},
        {Failure(FailureCode::AwgNotWritten,
                 Failure(FailureCode::FolderNotOurs, Args{{QStringLiteral("folder"), QStringLiteral("/tmp/v")}})),
         "AmneziaWG: не удалось записать конфигурацию (чужая папка /tmp/v)",
         "AmneziaWG: could not write the configuration (the folder /tmp/v belongs to another user)"},
        {Failure(FailureCode::AwgNotRun, Args{{QStringLiteral("reason"), QStringLiteral("Permission denied")}}),
         "AmneziaWG: не удалось запустить (Permission denied)",
         "AmneziaWG: could not start the module (Permission denied)"},
        {Failure(FailureCode::AwgNotStarted), "AmneziaWG: не запустился", "AmneziaWG: the module did not start"},
        {Failure(FailureCode::AwgSilent), "AmneziaWG: модуль остановился (подробности в журнале)",
         "AmneziaWG: the module stopped (details in the log)"},
        {Failure(FailureCode::AwgListenFailed, Args{{QStringLiteral("address"), QStringLiteral("127.0.0.1:1")},
                                                    {QStringLiteral("reason"), QStringLiteral("busy")}}),
         "AmneziaWG: не удалось открыть 127.0.0.1:1 (busy)", "AmneziaWG: could not open 127.0.0.1:1 (busy)"},
        {Failure(FailureCode::AwgUnresolved, Args{{QStringLiteral("host"), QStringLiteral("a.test")}}),
         "AmneziaWG: не удалось узнать адрес сервера a.test",
         "AmneziaWG: could not find the address of the server a.test"},
        {Failure(FailureCode::AwgRefused), "AmneziaWG: модуль не принял настройки этой локации",
         "AmneziaWG: the module refused this location's settings"},
        {Failure(FailureCode::AwgSaid, Args{{QStringLiteral("output"), QStringLiteral("socks 127.0.0.1:1")}}),
         "AmneziaWG: socks 127.0.0.1:1", "AmneziaWG: socks 127.0.0.1:1"},
        {Failure(FailureCode::AwgNoAnswer), "AmneziaWG: не ответил за 10 с", "AmneziaWG: no answer in 10 s"},
        {Failure(FailureCode::CoreMissing, Args{{QStringLiteral("path"), QStringLiteral("/opt/libXray.so")}}),
         "не найдено ядро (/opt/libXray.so)", "core not found (/opt/libXray.so)"},
        {Failure(FailureCode::CoreNoFunctions), "ошибка ядра (нет функции CGoInvoke или CGoFree)",
         "core error (no CGoInvoke or CGoFree function)"},
        {Failure(FailureCode::CoreNoMemory), "ошибка ядра (нет памяти)", "core error (out of memory)"},
        {Failure(FailureCode::CoreEmptyAnswer), "пустой ответ ядра", "empty answer from the core"},
        {Failure(FailureCode::CoreAnswerNotJson), "ошибка ядра (ответ не JSON)", "core error (answer is not JSON)"},
        {Failure(FailureCode::CoreFailed), "ошибка ядра", "core error"},
        {Failure(FailureCode::StoreNotWritten,
                 Failure(FailureCode::FolderNotMade, Args{{QStringLiteral("folder"), QStringLiteral("/d")}}),
                 Args{{QStringLiteral("name"), QStringLiteral("prefs.json")}}),
         "запись prefs.json: не удалось создать папку /d", "writing prefs.json: could not create the folder /d"},
        {Failure(FailureCode::SecureStorage, Args{{QStringLiteral("reason"), QStringLiteral("no D-Bus")}}),
         "защищённое хранилище: no D-Bus", "secure storage: no D-Bus"},
        {Failure(FailureCode::SecureStorageNoModule), "модуль не подключён", "module not loaded"},
    };
    // Codes are collected in a set, so a code tested twice counts once in the final check.
    std::set<int> seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.russian);
        seen.insert(int(c.failure.code));
        EXPECT_EQ(failureText(c.failure, kRu), QString::fromUtf8(c.russian));
        // russianText must agree with failureText in Russian for every case.
        EXPECT_EQ(russianText(c.failure), QString::fromUtf8(c.russian));
        const QString english = failureText(c.failure, kEn);
        // The English text is compared exactly, and the check below also rejects any Cyrillic
        // letter left in it.
        EXPECT_EQ(english, QString::fromUtf8(c.english));
        // The helper's own words (Russian) never reach the English text.
        EXPECT_FALSE(cyrillic(english)) << english.toStdString();
    }
    // Equal sizes mean every code from 0 up to Count has at least one case here.
    EXPECT_EQ(seen.size(), std::size_t(FailureCode::Count));
}

// Values are put in once: the helper's words may hold anything, "{output}" too.
TEST(FailureTextTest, AValueIsNotReadForPlaceholders) {
    // The output argument itself contains "{output} {host}", and a host argument is given as well.
    const Failure failure(FailureCode::AwgSaid,
                          Args{{QStringLiteral("output"), QStringLiteral("ошибка: {output} {host}")},
                               {QStringLiteral("host"), QStringLiteral("a.test")}});
    // The braces stay as they are, so an inserted value is never scanned for placeholders.
    EXPECT_EQ(russianText(failure), QStringLiteral("AmneziaWG: ошибка: {output} {host}"));
}

// The helper's failures read in Russian as it said them, in English as their code says.
TEST(FailureTextTest, ARussianWordingOfItsOwnWinsInRussianOnly) {
    Failure failure(FailureCode::AwgUnresolved, Args{{QStringLiteral("host"), QStringLiteral("a.test")}});
    // The Russian wording is a separate shared Failure held by the outer one.
    failure.russian = std::make_shared<const Failure>(
        FailureCode::AwgSaid, Args{{QStringLiteral("output"), QStringLiteral("ошибка: не разрешился a.test")}});
    EXPECT_EQ(russianText(failure), QStringLiteral("AmneziaWG: ошибка: не разрешился a.test"));
    // English ignores that wording and renders the AwgUnresolved code's own text.
    EXPECT_EQ(failureText(failure, kEn), QStringLiteral("AmneziaWG: could not find the address of the server a.test"));
    // Beneath another failure too.
    const Failure outer(FailureCode::ServiceUnreachable, failure);
    // The nested cause's own Russian wording is also used inside the outer failure's text.
    EXPECT_EQ(russianText(outer), QStringLiteral("Сервер недоступен (AmneziaWG: ошибка: не разрешился a.test)"));
}

// The exceptions that carry a failure: their message and what() stay the Russian text (the log
// and existing readers), and each front words them in its own language.
TEST(FailureTextTest, ExceptionsCarryTheirFailure) {
    const Failure unreachable(FailureCode::ServiceUnreachable, Failure(FailureCode::NetworkTimeout));
    const ApiException api(0, unreachable);
    EXPECT_EQ(api.message, QStringLiteral("Сервер недоступен (время ожидания истекло)"));
    EXPECT_STREQ(api.what(), "Сервер недоступен (время ожидания истекло)");
    // Even with the extra "promo_err_" argument, the carried failure decides the text in both
    // languages.
    EXPECT_EQ(failureText(api, kRu, "promo_err_"), api.message);
    EXPECT_EQ(failureText(api, kEn, "promo_err_"), QStringLiteral("Server unreachable (timed out)"));
    // The service's own words pass as they are, in either language.
    const ApiException service(400, QStringLiteral("Тариф недоступен"));
    // An exception built from plain service text returns that text unchanged, even in English.
    EXPECT_EQ(failureText(service, kEn), QStringLiteral("Тариф недоступен"));

    const VpnException vpn(Failure(FailureCode::AwgNoHelper));
    EXPECT_EQ(vpn.message, QStringLiteral("AmneziaWG: нет модуля в этой сборке"));
    // The exception's message is the bare failure text, while failureText adds the connect-failure
    // prefix in each language.
    EXPECT_EQ(failureText(vpn, kRu), QStringLiteral("Не удалось подключиться: AmneziaWG: нет модуля в этой сборке"));
    EXPECT_EQ(failureText(vpn, kEn), QStringLiteral("Could not connect: AmneziaWG: this build has no module for it"));
    // A core's own message has no code and is quoted.
    EXPECT_EQ(failureText(VpnException(QStringLiteral("failed to dial")), kEn),
              QStringLiteral("Could not connect: failed to dial"));

    struct Case {
        const char *name;
        std::exception_ptr thrown;
        const char *russian;
        const char *english;
    };
    // Wrapping each exception in an exception_ptr lets cases of different types share one array.
    const auto caught = [](auto failure) { return std::make_exception_ptr(failure); };
    // A plain-text FormatError reads the same in both languages. The storage case shows that the
    // exception adds the secure-storage prefix to the bare SecureStorageNoModule text. The store
    // case fills the reason argument instead of giving a cause.
    const Case cases[] = {
        {"format", caught(FormatError(Failure(FailureCode::AnswerNotObject))), "ответ сервера не JSON-объект",
         "server answer is not a JSON object"},
        {"decoder", caught(FormatError("parse error at byte 1")), "parse error at byte 1", "parse error at byte 1"},
        {"http status",
         caught(HttpStatusError(
             502, Failure(FailureCode::SubscriptionHttp, Args{{QStringLiteral("status"), QStringLiteral("502")}}))),
         "подписка: HTTP 502", "subscription: HTTP 502"},
        {"too large",
         caught(ResponseTooLarge(
             Failure(FailureCode::AnswerTooLarge, Args{{QStringLiteral("bytes"), QStringLiteral("9")}}))),
         "ответ больше 9 байт", "answer larger than 9 bytes"},
        {"network", caught(NetworkError(NetworkError::Kind::Timeout, Failure(FailureCode::NetworkTimeout))),
         "время ожидания истекло", "timed out"},
        {"store",
         caught(LocalStoreError(
             Failure(FailureCode::StoreNotWritten, Args{{QStringLiteral("name"), QStringLiteral("a")},
                                                        {QStringLiteral("reason"), QStringLiteral("No space")}}))),
         "запись a: No space", "writing a: No space"},
        {"storage", caught(SecureStorageUnavailable(Failure(FailureCode::SecureStorageNoModule))),
         "защищённое хранилище: модуль не подключён", "secure storage: module not loaded"},
        {"api", caught(api), "Сервер недоступен (время ожидания истекло)", "Server unreachable (timed out)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            std::rethrow_exception(c.thrown);
        } catch (const std::exception &failure) {
            // For every type, what() holds the Russian text.
            EXPECT_STREQ(failure.what(), c.russian);
            EXPECT_EQ(failureText(failure, kRu), QString::fromUtf8(c.russian));
            EXPECT_EQ(failureText(failure, kEn), QString::fromUtf8(c.english));
        }
    }
}

} // namespace
} // namespace velto::testing
