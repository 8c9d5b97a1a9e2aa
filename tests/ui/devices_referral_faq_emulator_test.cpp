/*
 * Drives the devices, other-device, referral and FAQ page controllers against the emulator after a
 * real sign-in, and checks what each page shows once its load settles. SetUp signs in, fixes the
 * device id that the devices page marks as its own, and records copied text, while opened links
 * are read from the inherited opened list. Each test hands a page the shared context through
 * open(), which waits up to 20 seconds for loading to end before anything is asserted. The last
 * test overrides the emulator's FAQ answer to reach the retry path.
 */
#include "ui/devices/devices_controller.h"
#include "ui/faq/faq_controller.h"
#include "ui/other_device/other_device_controller.h"
#include "ui/referral/referral_controller.h"

#include "complete.h"
#include "emulator_app_test.h"
#include "gate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// The devices, other-device, referral and FAQ pages over the wire: the real account client
// against the emulator's demo account.
class DevicesReferralFaqFlowTest : public EmulatorAppTest {
protected:
    // The base set-up and signIn() come first, and the context is filled in next, because every
    // page reads the device id and copy callback only after setContext.
    void SetUp() override {
        EmulatorAppTest::SetUp();
        signIn();
        // This id makes the devices page title its matching row with the "(это устройство)" suffix
        // and keep it from being removable.
        context.setDeviceId(QStringLiteral("b2c4d6e8f0a1b3c5"));
        // The copy callback appends to copied instead of touching a clipboard, so
        // FetchTheConnectionLink can compare exactly what was copied.
        context.setCopyText([this](const QString &text) { copied << text; });
    }
    template <typename Page>
    void open(Page &page) {
        page.setContext(&context);
        // An ASSERT inside this void helper only returns from open(). The test itself goes on,
        // with the timeout already recorded as a failure.
        ASSERT_TRUE(waitUntil([&] { return !page.loading(); }, 20000));
    }
    // Reads the TitleRole text of one row, which is the model name plus the this-device suffix
    // where it applies.
    QString title(DevicesController &page, int row) {
        return page.devices()->data(page.devices()->index(row), DevicesModel::TitleRole).toString();
    }

    QStringList copied;
};

// The first removal of a listed device drops it and raises no notice. A second removal of the same
// id is refused by the service, and the refusal arrives as a notice rather than as the page
// message.
TEST_F(DevicesReferralFaqFlowTest, RemoveADevice) {
    DevicesController page;
    open(page);
    ASSERT_EQ(page.message(), QString());
    ASSERT_EQ(page.devices()->rowCount(), 2);
    EXPECT_EQ(title(page, 0), QStringLiteral("Pixel 7"));
    EXPECT_EQ(title(page, 1), QStringLiteral("iPhone 14 (это устройство)"));

    QSignalSpy notices(&page, &PageController::notice);
    // The checks after this line assume the removal has run to its end, including the reload of
    // the list that follows it.
    complete(page.runRemove(QStringLiteral("3f9a1c0d5b7e2a41")));
    ASSERT_EQ(page.devices()->rowCount(), 1);
    EXPECT_EQ(title(page, 0), QStringLiteral("iPhone 14 (это устройство)"));
    EXPECT_EQ(notices.size(), 0);

    // Already gone: the service's refusal is said, and the list asked again all the same.
    const auto before = requests("api1", apiPath("/subscription/devices")).size();
    complete(page.runRemove(QStringLiteral("3f9a1c0d5b7e2a41")));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("Device not found"));
    // Exactly one more devices request shows the list was asked for again even though the removal
    // failed.
    EXPECT_EQ(requests("api1", apiPath("/subscription/devices")).size(), before + 1);
}

TEST_F(DevicesReferralFaqFlowTest, FetchTheConnectionLink) {
    OtherDeviceController page;
    open(page);
    ASSERT_EQ(page.message(), QString());
    EXPECT_TRUE(page.link().startsWith(QStringLiteral("https://"))) << "the subscription link comes first";
    EXPECT_EQ(page.happLink(), QStringLiteral("happ://add/") + page.link());
    page.copy();
    // copy() hands the plain subscription link to the context's copy callback exactly once.
    EXPECT_EQ(copied, QStringList{page.link()});
    page.openHapp();
    ASSERT_EQ(opened.size(), 1u);
    // openHapp() passes the app link to the context's URL opener, which in the fixture records it
    // in opened.
    EXPECT_EQ(opened[0].toString(), page.happLink());
}

TEST_F(DevicesReferralFaqFlowTest, ReadTheReferral) {
    ReferralController page;
    open(page);
    ASSERT_EQ(page.message(), QString());
    // The referral figures come back as display strings, not numbers.
    EXPECT_EQ(page.invited(), QStringLiteral("5"));
    EXPECT_EQ(page.active(), QStringLiteral("2"));
    EXPECT_EQ(page.earned(), QStringLiteral("150 ₽")); // 149.5 roubles and 14 days: roubles win
    EXPECT_TRUE(page.link().endsWith(QStringLiteral("/r/VELTODEMO")));
    EXPECT_TRUE(page.how().contains(QStringLiteral("10 %")));
}

// The first page runs against the emulator's default FAQ. After answer() the body is a JSON object
// rather than a list, so the page shows retry and no rows.
TEST_F(DevicesReferralFaqFlowTest, ReadTheFaqAndRetryWhenItIsNoList) {
    {
        FaqController page;
        open(page);
        EXPECT_FALSE(page.retryShown());
        EXPECT_GT(page.items()->rowCount(), 0);
    }
    answer("/info/faq", 200, R"({"items": [{"title": "Вопрос", "content": "Ответ"}]})");
    FaqController page;
    open(page);
    EXPECT_TRUE(page.retryShown());
    EXPECT_EQ(page.items()->rowCount(), 0);
}

} // namespace
} // namespace velto::testing
