/*
 * Tests the devices list model's pure helpers (icon, name, date) and DevicesController over
 * HomeFixture's fake account. The fake's devicesReply and deleteDeviceReply set what each call
 * returns, fails with, or waits on through a Gate. account.calls and count() record what was
 * asked. The fixture seeds three devices, one matching the context's device id, with a limit of 3.
 * open() attaches the context and waits for loading to end. Tests cover the this-device mark and
 * removability, the count line, removal followed by a reload whether refused or not, a failed load
 * retried, and pages destroyed while a request is pending.
 */
#include "ui/devices/devices_controller.h"

#include "api/api_exception.h"
#include "complete.h"
#include "gate.h"
#include "home_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace velto::testing {
namespace {

// Builds a Device from UTF-8 literals. The creation time is optional and is left unset when
// omitted.
Device device(const char *hwid, const char *platform, const char *model,
              std::optional<QDateTime> created = std::nullopt) {
    return Device{QString::fromUtf8(hwid), QString::fromUtf8(platform), QString::fromUtf8(model), created};
}

// Reads one role of one row as a string, so the tests compare display text.
QString row(DevicesModel *model, int index, DevicesModel::Role role) {
    return model->data(model->index(index), role).toString();
}

// Matching ignores case, as the "  IPHONE " case shows. Text that holds no keyword, including a
// blank string, falls back to "devices".
TEST(DevicesModelTest, IconByTheFirstKeywordTheTextsHold) {
    const std::pair<const char *, const char *> cases[] = {
        {"android TV Box X96", "android"}, // android is before tv
        {"Android 14 Pixel 7", "android"},
        {"iOS iPhone 14", "phone"},
        {"  IPHONE ", "phone"},
        {"iPadOS", "phone"},
        {"macOS MacBook Air", "laptop"},
        {"Windows 11 Desktop-PC", "desktop"},
        {"Linux ThinkPad", "computer"},
        {"tizen Samsung Smart TV", "tv"},
        {"webOS LG", "devices"},
        {" ", "devices"},
        // Keywords are found inside words: "Machine" holds "mac".
        {"ChromeOS Machine", "laptop"},
    };
    // The streamed text names the failing input in the test output.
    for (const auto &[text, icon] : cases)
        EXPECT_EQ(DevicesModel::icon(QString::fromUtf8(text)), QString::fromLatin1(icon)) << text;
}

// The model is used unless it is empty or exactly "Unknown", and then the platform is used.
// Lower-case "unknown" is kept as is, and with no platform either the name is empty.
TEST(DevicesModelTest, NameIsTheModelUnlessItIsEmptyOrUnknown) {
    const std::tuple<Device, const char *> cases[] = {
        {device("1", "android", "Pixel 7"), "Pixel 7"},
        {device("1", "android", "Unknown"), "android"},
        {device("1", "ios", ""), "ios"},
        {device("1", "", ""), ""},
        {device("1", "windows", "unknown"), "unknown"}, // only the exact word
    };
    for (const auto &[d, name] : cases) EXPECT_EQ(DevicesModel::name(d), QString::fromUtf8(name)) << name;
}

// A missing time gives an empty string. Seconds are dropped, so 23:59:59 shows as 23:59.
TEST(DevicesModelTest, DateIsLocalDayMonthYearHoursMinutes) {
    EXPECT_EQ(DevicesModel::date(std::nullopt), QString());
    EXPECT_EQ(DevicesModel::date(QDateTime(QDate(2026, 3, 5), QTime(9, 7))), QStringLiteral("05.03.2026 09:07"));
    EXPECT_EQ(DevicesModel::date(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("31.12.2025 23:59"));
    // A UTC instant is shown in local time.
    const QDateTime utc(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
    // The expected text is computed through the same local conversion, so the check holds in any
    // time zone the test runs in.
    EXPECT_EQ(DevicesModel::date(utc), utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
}

class DevicesControllerTest : public ::testing::Test {
protected:
    // The first device's hwid equals the context id, so it is this device. The third device has no
    // platform, model or date. The limit is 3.
    DevicesControllerTest() {
        app.context.setDeviceId(QStringLiteral("this-pc"));
        app.account.devicesReply.value =
            DevicesInfo{{device("this-pc", "windows", "Desktop-7", QDateTime(QDate(2026, 3, 5), QTime(9, 7))),
                         device("phone 1/2", "android", "Unknown", QDateTime(QDate(2026, 1, 2), QTime(18, 30))),
                         device("tv", "", "")},
                        3};
    }
    std::unique_ptr<DevicesController> open() {
        auto page = std::make_unique<DevicesController>();
        page->setContext(&app.context);
        // EXPECT rather than ASSERT lets open() return the page even when loading does not finish,
        // so the later checks still run and report.
        EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
        return page;
    }

    HomeFixture app;
};

// Three devices against a limit of 3 give "3 из 3". This device is not removable. The "Unknown"
// model falls back to its platform for both title and symbol.
TEST_F(DevicesControllerTest, ListMarksThisDeviceAndCountsAgainstTheLimit) {
    auto page = open();
    DevicesModel *list = page->devices();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(page->countLine(), QStringLiteral("3 из 3"));
    EXPECT_FALSE(page->empty());
    EXPECT_EQ(row(list, 0, DevicesModel::TitleRole), QStringLiteral("Desktop-7 (это устройство)"));
    EXPECT_EQ(row(list, 0, DevicesModel::SubtitleRole), QStringLiteral("windows · 05.03.2026 09:07"));
    EXPECT_FALSE(list->data(list->index(0), DevicesModel::RemovableRole).toBool());
    EXPECT_EQ(row(list, 1, DevicesModel::TitleRole), QStringLiteral("android"));
    EXPECT_EQ(row(list, 1, DevicesModel::SymbolRole), QStringLiteral("android"));
    EXPECT_TRUE(list->data(list->index(1), DevicesModel::RemovableRole).toBool());
    // Neither platform nor model: an empty title, only the date (none here) under it.
    EXPECT_EQ(row(list, 2, DevicesModel::TitleRole), QString());
    EXPECT_EQ(row(list, 2, DevicesModel::SubtitleRole), QString());
    EXPECT_EQ(row(list, 2, DevicesModel::SymbolRole), QStringLiteral("devices"));
}

// A limit of 0 hides the count line, and an empty device list sets empty().
TEST_F(DevicesControllerTest, NoLimitNoCountLineAndAnEmptyListSaysSo) {
    app.account.devicesReply.value = DevicesInfo{{}, 0};
    auto page = open();
    EXPECT_EQ(page->countLine(), QString());
    EXPECT_TRUE(page->empty());
}

// An empty context id does not match a device whose hwid is also empty, so that device stays
// removable.
TEST_F(DevicesControllerTest, WithoutAKnownIdentifierEveryDeviceIsRemovable) {
    app.context.setDeviceId(QString());
    app.account.devicesReply.value = DevicesInfo{{device("", "ios", "iPhone")}, 1};
    auto page = open();
    EXPECT_TRUE(page->devices()->data(page->devices()->index(0), DevicesModel::RemovableRole).toBool());
}

TEST_F(DevicesControllerTest, ARemovalIsSentAndTheListAskedAgainRefusedOrNot) {
    struct Case {
        const char *name;
        std::exception_ptr refusal;
        QStringList notices;
    };
    const Case cases[] = {
        {"removed", nullptr, {}},
        {"refused",
         failure(ApiException(404, QStringLiteral("Device not found"))),
         {QStringLiteral("Device not found")}},
        {"unreachable",
         failure(ApiException(0, QStringLiteral("Сервер недоступен (refused)"))),
         {QStringLiteral("Сервер недоступен (refused)")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing calls each round keeps the deleteDevice filter down to this round's single
        // request.
        app.account.calls.clear();
        auto page = open();
        QSignalSpy notices(page.get(), &PageController::notice);
        app.account.deleteDeviceReply.failure = c.refusal;
        // Shortening the fake reply makes the reload after removal return two devices, so the row
        // count shows the list was rebuilt from the new answer.
        app.account.devicesReply.value.devices.pop_back();
        complete(page->runRemove(QStringLiteral("phone 1/2")));
        EXPECT_EQ(app.account.calls.filter(QStringLiteral("deleteDevice")), QStringList{"deleteDevice phone 1/2"});
        // Two devices requests per round: one from open() and one reload after the removal,
        // whether it succeeded or failed.
        EXPECT_EQ(app.account.count(QStringLiteral("devices")), 2);
        EXPECT_EQ(page->devices()->rowCount(), int(app.account.devicesReply.value.devices.size()));
        QStringList said;
        for (const auto &n : notices) said << n[0].toString();
        EXPECT_EQ(said, c.notices);
        EXPECT_FALSE(page->removing());
        // A failed removal is reported only through the notice signal. The page message stays
        // empty, and removing() is false afterwards.
        EXPECT_EQ(page->message(), QString());
    }
}

TEST_F(DevicesControllerTest, AFailedLoadShowsTheFailureAndRefreshTriesAgain) {
    app.account.devicesReply.failure = failure(ApiException(500, QStringLiteral("Internal error")));
    auto page = open();
    EXPECT_EQ(page->message(), QStringLiteral("Internal error"));
    app.account.devicesReply.failure = nullptr;
    // runLoad() repeats the load and clears the earlier failure message once it succeeds.
    complete(page->runLoad());
    EXPECT_EQ(page->message(), QString());
    EXPECT_EQ(page->devices()->rowCount(), 3);
}

// While the gate stays shut, the devices reply is held back, so the page is still loading when it
// is destroyed.
TEST_F(DevicesControllerTest, APageClosedWhileWaitingIsLeftAlone) {
    Gate answer;
    app.account.devicesReply.gate = &answer;
    auto page = std::make_unique<DevicesController>();
    page->setContext(&app.context);
    EXPECT_TRUE(page->loading());
    page.reset();
    answer.open();
    // Processing events lets the released reply be delivered. A count still at 1 shows the
    // destroyed page started no further request.
    QCoreApplication::processEvents();
    EXPECT_EQ(app.account.count(QStringLiteral("devices")), 1);

    // Closed while a removal is on its way: nothing is asked afterwards.
    app.account.devicesReply.gate = nullptr;
    // Opening a live page makes the devices count 2 before the gated removal starts.
    page = open();
    Gate removed;
    app.account.deleteDeviceReply.gate = &removed;
    app.account.deleteDeviceReply.failure = failure(ApiException(404, QStringLiteral("Device not found")));
    page->remove(QStringLiteral("tv"));
    EXPECT_TRUE(page->removing());
    page.reset();
    removed.open();
    QCoreApplication::processEvents();
    // A live page reloads the list even after a refused removal. Here the page is gone, so no
    // reload follows and the count stays at 2.
    EXPECT_EQ(app.account.count(QStringLiteral("devices")), 2);
}

} // namespace
} // namespace velto::testing
