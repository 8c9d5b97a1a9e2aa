/*
 * Checks the display formatters against tables of inputs and expected strings: gigabyte amounts,
 * rouble sums from kopeks or from a real number, dates and times, location kind names, tariff
 * traffic labels, location descriptions, and the turning of API failures into user texts. Each
 * table row runs under SCOPED_TRACE, so a failure names its input. Language reaches gigabytes as a
 * plain code string, but reaches the label, description and failure functions as S::of(code).
 */
#include "format/failure_text.h"
#include "format/format.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace velto::testing {
namespace {

TEST(FormatTest, Gigabytes) {
    struct Case {
        double amount;
        const char *language, *text;
    };
    // Russian takes a decimal comma and English a point. Whole amounts drop the fraction (50 gives
    // "50"), and 0.04 shows as "0". At most one decimal is kept, so 37.55 shows as "37.5". No
    // thousands separator is added: 1234 gives "1234".
    const Case cases[] = {{12.5, "ru", "12,5"}, {12.5, "en", "12.5"},  {50.0, "ru", "50"},
                          {0.04, "en", "0"},    {37.55, "en", "37.5"}, {1234.0, "ru", "1234"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(format::gigabytes(c.amount, QString::fromLatin1(c.language)), QString::fromLatin1(c.text));
    }
}

TEST(FormatTest, RoublesWholeAndWithKopeks) {
    struct Whole {
        std::int64_t kopeks;
        const char *text;
    };
    // Halves away from zero, in integers: no floating point on the way.
    const Whole whole[] = {{0, "0"},
                           {49, "0"},
                           {50, "1"},
                           {150, "2"},
                           {19950, "200"},
                           {16650, "167"},
                           {199'999'950, "2000000"},
                           {-150, "-2"},
                           {9'007'199'254'740'993, "90071992547410"}};
    // Worked example: 16650 kopeks is 166.50 roubles, which rounds up to 167, and -150 rounds away
    // from zero to -2. The last row is above 2^53, where a double can no longer hold every integer
    // exactly. Its 90071992547409.93 roubles must still round to 90071992547410.
    for (const Whole &c : whole) {
        SCOPED_TRACE(c.kopeks);
        EXPECT_EQ(format::wholeRoubles(c.kopeks), QString::fromLatin1(c.text));
    }
    struct Exact {
        std::int64_t kopeks;
        const char *text;
    };
    // A whole sum drops its kopeks, so 150000 gives "1500". Otherwise both kopek digits stay, so
    // 19990 gives "199.90". The minus sign survives a zero rouble part, so -5 gives "-0.05". These
    // calls take no language, and the separator is always a point.
    const Exact exact[] = {{150000, "1500"}, {19990, "199.90"}, {5, "0.05"},
                           {100, "1"},       {-250, "-2.50"},   {-5, "-0.05"}};
    for (const Exact &c : exact) {
        SCOPED_TRACE(c.kopeks);
        EXPECT_EQ(format::roublesFromKopeks(c.kopeks), QString::fromLatin1(c.text));
    }
    struct Real {
        double roubles;
        const char *text;
    };
    // A fractional sum gets two decimals (150.5 gives "150.50"), while a whole one gets none.
    const Real real[] = {{0, "0"}, {150, "150"}, {150.5, "150.50"}, {1234.5, "1234.50"}, {200.4, "200.40"}};
    for (const Real &c : real) {
        SCOPED_TRACE(c.roubles);
        EXPECT_EQ(format::roubles(c.roubles), QString::fromLatin1(c.text));
    }
}

TEST(FormatTest, DatesInLocalTimeAndKindNames) {
    // Built in local time, so the expected strings hold in whatever zone the test runs.
    const QDateTime when(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime);
    EXPECT_EQ(format::date(when), QStringLiteral("05.03.2026"));
    EXPECT_EQ(format::time(when), QStringLiteral("09:07"));
    EXPECT_EQ(format::dateTime(when), QStringLiteral("05.03.2026 09:07"));
    EXPECT_EQ(format::dayMonthTime(when), QStringLiteral("05.03 09:07"));
    // A time given in another zone is shown in the local one.
    EXPECT_EQ(format::dateTime(when.toUTC()), QStringLiteral("05.03.2026 09:07"));
    EXPECT_EQ(format::kindName(LocationKind::Auto), QStringLiteral("auto"));
    EXPECT_EQ(format::kindName(LocationKind::Awg), QStringLiteral("awg"));
}

// The service labels a tariff's traffic in Russian; English reads the two forms it uses.
TEST(FormatTest, TrafficLabels) {
    struct Case {
        const char *label, *language, *text;
    };
    // Russian labels pass unchanged. In English "ГБ" becomes "GB", and "50ГБ" gains a space. The
    // comma in "1,5" becomes a point. "Безлимит" becomes "Unlimited", and an unrecognised label
    // such as "Fair use" passes through.
    const Case cases[] = {
        {"100 ГБ", "ru", "100 ГБ"},     {"Безлимит", "ru", "Безлимит"},  {"100 ГБ", "en", "100 GB"},
        {"1,5 ГБ", "en", "1.5 GB"},     {"Безлимит", "en", "Unlimited"}, {"50ГБ", "en", "50 GB"},
        {"Fair use", "en", "Fair use"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(format::trafficLabel(QString::fromUtf8(c.label), S::of(QString::fromLatin1(c.language))),
                  QString::fromUtf8(c.text));
    }
}

// Ours is worded in the user's language; the service's own descriptions pass as they are.
TEST(FormatTest, LocationDescriptions) {
    const Location fallback = awgLocation("[Interface]\n", QStringLiteral("AWG"));
    // The copy differs from the fallback only in serverDescription, so the assertions below
    // contrast our wording with the service's.
    Location service = fallback;
    service.serverDescription = QStringLiteral("Франкфурт, 10 Гбит/с");
    EXPECT_EQ(format::locationDescription(fallback, S::of(QStringLiteral("ru"))), QStringLiteral("Запасной протокол"));
    EXPECT_EQ(format::locationDescription(fallback, S::of(QStringLiteral("en"))), QStringLiteral("Fallback protocol"));
    EXPECT_EQ(format::locationDescription(service, S::of(QStringLiteral("en"))), service.serverDescription);
}

TEST(FormatTest, AccountFailuresBecomeUserTexts) {
    struct Case {
        const char *name;
        ApiException failure;
        const char *prefix;
        QString text;
    };
    // Status 0 shows its message even when the code is known. With a prefix, a known code
    // ("promo_err_" + "expired") picks a translated text. An unknown code, no code or an empty
    // prefix falls back to the server's message.
    const Case cases[] = {
        {"unreachable, even with a known code",
         ApiException(0, QStringLiteral("Сервер недоступен (refused)"), QStringLiteral("expired")), "promo_err_",
         "Сервер недоступен (refused)"},
        {"known code", ApiException(400, QStringLiteral("Promo expired"), QStringLiteral("expired")), "promo_err_",
         "Срок промокода истёк"},
        {"unknown code", ApiException(400, QStringLiteral("Something new"), QStringLiteral("brand_new")), "promo_err_",
         "Something new"},
        {"no code", ApiException(400, QStringLiteral("Bad request")), "promo_err_", "Bad request"},
        {"no prefix", ApiException(400, QStringLiteral("Promo expired"), QStringLiteral("expired")), "",
         "Promo expired"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText(c.failure, S::of(QStringLiteral("ru")), c.prefix), c.text);
    }
    // The same code in English picks the English text, and the server's "x" is ignored.
    EXPECT_EQ(failureText(ApiException(400, QStringLiteral("x"), QStringLiteral("expired")),
                          S::of(QStringLiteral("en")), "promo_err_"),
              QStringLiteral("Promo code has expired"));
}

} // namespace
} // namespace velto::testing
