/*
 * Tests two static parts of UpdateChecker: compareVersions, which returns the sign of comparing a
 * version string against the app's own, and fromVersionFile, which turns a parsed version file
 * into an offered update only when it names a newer version. The tables pin how short, padded,
 * prefixed, empty, unreadable and overflowing versions rank, and which file members are read.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(CompareVersions, AgainstTheOwnVersion) {
    // Per the table, a trailing ".0" compares equal but a missing part ranks lower ("0.4" <
    // "0.4.1"), a leading "v" is accepted, and empty, non-numeric or overflowing versions all rank
    // below.
    const QString own = QStringLiteral("0.4.1");
    struct Case {
        const char *version;
        int sign;
    } cases[] = {
        {"0.4.1", 0},
        {"0.4.2", 1},
        {"0.10.0", 1},
        {"0.4", -1},
        {"0.4.0", -1},
        {"1.0.0-beta2", 1},
        {"v0.5", 1},
        {"0.4.1.0", 0},
        {"", -1},
        {"x.y.z", -1},
        {"0.3.99", -1},
        {"0.4.1.1", 1},
        {"99999999999999999999.0", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateChecker::compareVersions(QString::fromUtf8(c.version), own), c.sign) << c.version;
}

TEST(VersionFile, OffersOnlyNewerVersions) {
    // The download page is the fallback address whenever the file gives no usable "url".
    const QUrl page(QStringLiteral("https://site.test/download"));
    const QString own = QStringLiteral("0.4.1");
    struct Case {
        const char *file;
        std::optional<QString> version;
        QString url;
    } cases[] = {
        {R"({"latest": "0.4.1"})", std::nullopt, {}},
        {R"({"latest": "0.4.2", "url": "https://site.test/new"})", QStringLiteral("0.4.2"), "https://site.test/new"},
        {R"({"version": "0.5.0"})", QStringLiteral("0.5.0"), "https://site.test/download"},
        {R"({"latest": null, "version": "0.5.0"})", QStringLiteral("0.5.0"), "https://site.test/download"},
        {R"({"latest": "0.4.0", "version": "0.5.0"})", std::nullopt, {}},
        {R"({"latest": 5})", std::nullopt, {}},
        {R"({"latest": "0.5.0", "url": "file:///etc/passwd"})", QStringLiteral("0.5.0"), "https://site.test/download"},
        {R"x({"latest": "0.5.0", "url": "javascript:alert(1)"})x", QStringLiteral("0.5.0"),
         "https://site.test/download"},
        {R"({"latest": "0.5.0", "url": 7, "notes": "x"})", QStringLiteral("0.5.0"), "https://site.test/download"},
        {R"(["0.5.0"])", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        const std::optional<AppUpdate> update = UpdateChecker::fromVersionFile(Json::parse(c.file), page, own);
        ASSERT_EQ(update.has_value(), c.version.has_value()) << c.file;
        if (!update) continue;
        EXPECT_EQ(update->version, *c.version) << c.file;
        EXPECT_EQ(update->url, QUrl(c.url)) << c.file;
    }
}

// With one argument, compareVersions compares against kAppVersion.
TEST(CompareVersions, TheAppsOwnVersionIsTheDefault) {
    const QString own = QString::fromLatin1(kAppVersion);
    EXPECT_EQ(UpdateChecker::compareVersions(own), 0);
    EXPECT_EQ(UpdateChecker::compareVersions(own + QStringLiteral(".1")), 1);
    EXPECT_EQ(UpdateChecker::compareVersions(QStringLiteral("0.0.1")), -1);
}

} // namespace
} // namespace velto
