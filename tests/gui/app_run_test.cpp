// The real app against velto-devserver: typed into, clicked, and watched through its window.
#include "core_log.h"
#include "devserver_process.h"
#include "embedding.h"
#include "gate.h"
#include "item_tree.h"
#include "main.h"
#include "platform/reduce_motion.h"

#include <QDir>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace velto::testing {
namespace {

// Types into a field as a user does: focus, then key presses through the window.
void type(QQuickWindow &window, QQuickItem *field, const QString &text) {
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    for (const QChar c : text) QTest::keyClick(&window, c.toLatin1());
}

void click(QQuickWindow &window, QQuickItem *item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(shown(item));
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

TEST(AppRun, SignsInConnectsAndDisconnectsOnClose) {
    devserver_test::Devserver server;
    for (const auto &[key, value] : server.settings()) setenv(key.c_str(), value.c_str(), 1);
    const QString data =
        QDir::temp().filePath(QStringLiteral("velto-app-run-%1").arg(QCoreApplication::applicationPid()));
    qputenv("VELTO_DATA_DIR", data.toUtf8());
    qputenv("VELTO_CORE_LIB", STANDIN_LIBRARY);
    // Never the machine's own velto-netd.
    qputenv("VELTO_NETD_SOCKET", (data + QStringLiteral(".netd.sock")).toUtf8());
    const QString coreLog = data + QStringLiteral(".core.log");
    qputenv("VELTO_STANDIN_LOG", coreLog.toUtf8());

    {
        AppMain app({});
        app.registerPlugin(AppMain::Plugin::SecureStorage);
        app.registerPlugin(AppMain::Plugin::UrlLauncher);
        QQuickView &window = app.createView(430, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QQuickItem *root = window.contentItem();

        ASSERT_TRUE(waitForText(window, QStringLiteral("Войти по почте"), 20000))
            << visibleTexts(root).join(" | ").toStdString();
        screenshot(window, QStringLiteral("run-1-login"));
        click(window, findItem(root, QStringLiteral("loginEmailChoice")));
        ASSERT_TRUE(waitUntil([&] { return shown(findItem(root, QStringLiteral("email"))); }));
        type(window, findItem(root, QStringLiteral("email")), QStringLiteral("demo@velto.test"));
        type(window, findItem(root, QStringLiteral("password")), QStringLiteral("velto-demo"));
        click(window, findItem(root, QStringLiteral("loginMain")));

        ASSERT_TRUE(
            waitUntil([&] { return !visibleTexts(root).filter(QStringLiteral("Осталось: ")).isEmpty(); }, 20000))
            << visibleTexts(root).join(" | ").toStdString();
        EXPECT_TRUE(waitForText(window, QStringLiteral("Подключить")));
        screenshot(window, QStringLiteral("run-2-home"));

        click(window, findItem(root, QStringLiteral("connectButton")));
        AppState &state = app.services()->state();
        ASSERT_TRUE(waitUntil([&] { return state.connection().vpnState() == VpnState::Connected; }, 20000));

        // Closing the window asks the app first; a running tunnel goes down before it may close.
        bool closed = false;
        app.requestExit([&] { closed = true; });
        ASSERT_TRUE(waitUntil([&] { return closed; }, 20000));
        const std::vector<std::string> calls = CoreLog(coreLog).methods();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "stopXray") << "the core was still running when the window was let go";
        // The engine's states reach the app state through the event loop.
        EXPECT_TRUE(waitUntil([&] { return state.connection().vpnState() == VpnState::Disconnected; }));
    }
    QDir(data).removeRecursively();
    QFile::remove(coreLog);
}

// The app without its secure storage plug-in: its start fails at once, with the failure on screen.
class AppStart : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("VELTO_DATA_DIR", data.path().toUtf8());
        qputenv("VELTO_NETD_SOCKET", data.filePath(QStringLiteral("netd.sock")).toUtf8());
    }
    QTemporaryDir data;
};

TEST_F(AppStart, TheFirstFrameIsTheSplashAloneAndTheRestFollowsIt) {
    AppMain app({});
    QQuickView &window = app.createView(430, 800);
    QQuickItem *root = window.rootObject();
    ASSERT_NE(root, nullptr);
    // Nothing of the shell (its screens, page stack and style) is made for the first frame.
    EXPECT_NE(findItem(root, QStringLiteral("splash")), nullptr);
    EXPECT_EQ(findItem(root, QStringLiteral("pages")), nullptr);
    EXPECT_EQ(findItem(root, QStringLiteral("screen")), nullptr);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return findItem(root, QStringLiteral("pages")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !root->property("failure").toString().isEmpty(); }));
    // The start failed: the splash stays, with the failure under the mascot.
    EXPECT_TRUE(waitForText(window, root->property("failure").toString()));
    EXPECT_TRUE(shown(findItem(root, QStringLiteral("splash"))));
    screenshot(window, QStringLiteral("start-failure"));
}

TEST_F(AppStart, TheDesktopsAnimationSwitchIsReadOnceTheFirstFrameIsOnScreen) {
    // A gsettings that says animations are off, and notes each time it is started.
    const QString calls = data.filePath(QStringLiteral("gsettings.calls"));
    QFile fake(data.filePath(QStringLiteral("gsettings")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n"
                              "[ \"$1\" = get ] && echo false && exit 0\nexec sleep 60\n")
                   .arg(calls)
                   .toUtf8());
    fake.close();
    fake.setPermissions(fake.permissions() | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", data.path().toUtf8() + ':' + path);

    {
        AppMain app({});
        QQuickView &window = app.createView(430, 800);
        auto *motion = window.engine()->singletonInstance<ReduceMotion *>(qmlTypeId("Velto", 1, 0, "Motion"));
        ASSERT_NE(motion, nullptr);
        EXPECT_FALSE(QFile::exists(calls)) << "gsettings ran before the first frame";
        window.show();
        EXPECT_TRUE(waitUntil([&] { return motion->reduced(); }));
        // Both were started; the watcher notes its start in its own time.
        QByteArray started;
        EXPECT_TRUE(waitUntil([&] {
            QFile log(calls);
            started = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
            return started.contains("get org.gnome.desktop.interface enable-animations") &&
                   started.contains("monitor org.gnome.desktop.interface enable-animations");
        })) << started.constData();
    }
    qputenv("PATH", path);
}

TEST_F(AppStart, AWindowThatNeverDrawsStillStarts) {
    AppMain app({});
    QQuickView &window = app.createView(430, 800);
    QQuickItem *root = window.rootObject();
    ASSERT_NE(root, nullptr);
    // Never shown, so no first frame: the start goes on after a while all the same.
    EXPECT_TRUE(waitUntil([&] { return !root->property("failure").toString().isEmpty(); }, 5000));
    EXPECT_NE(findItem(root, QStringLiteral("pages")), nullptr);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace velto::testing
