// The tray and the notifications through Qt's own desktop path, on a private session bus
// (dbus-run-session) and a private X display: a fake desktop (fake_desktop) serves the
// notification service and, in the first suite, a StatusNotifier host. Qt's platform theme
// settles once per process which tray it uses, so each suite runs in a process of its own.
#include "tray/desktop_notices.h"
#include "tray/desktop_notifier.h"
#include "tray/system_tray.h"
#include "tray/tray_controller.h"

#include "complete.h"
#include "fake_desktop_process.h"
#include "home_fixture.h"
#include "tray_fakes.h"

#include <QApplication>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace velto::testing {
namespace {

// dbus-send's printed answer, run without holding the event loop (the app answers on it).
QString dbusSend(const QStringList &arguments) {
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
    waitUntil([&] { return send.state() == QProcess::NotRunning; });
    return QString::fromUtf8(send.readAllStandardOutput());
}

class DesktopTest : public ::testing::Test {
protected:
    void start(bool withTray) {
        desktop = std::make_unique<FakeDesktop>(withTray ? QStringList() : QStringList{QStringLiteral("--no-tray")});
        ASSERT_TRUE(desktop->saw(QStringLiteral("ready")));
        app.checker.reply.value = CheckResult{3, 20};
        app.boot();
        notifier = std::make_unique<DesktopNotifier>(tray);
        controller = std::make_unique<TrayController>(app.state, tray, *notifier, window);
        notices = std::make_unique<DesktopNotices>(app.state, *notifier);
    }
    void connect() {
        complete(app.state.toggle());
        ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Connected; }));
    }

    std::unique_ptr<FakeDesktop> desktop;
    HomeFixture app;
    SystemTray tray;
    RecordingWindow window;
    std::unique_ptr<DesktopNotifier> notifier;
    std::unique_ptr<TrayController> controller;
    std::unique_ptr<DesktopNotices> notices;
};

using TrayOnTheDesktop = DesktopTest;
using NoTrayOnTheDesktop = DesktopTest;

TEST_F(TrayOnTheDesktop, TheIconRegistersShowsTheWindowOnAClickAndExportsItsMenu) {
    start(true);
    ASSERT_TRUE(tray.available());
    ASSERT_TRUE(desktop->saw(QStringLiteral("item ")));
    const QString item = desktop->lines(QStringLiteral("item ")).first();
    const QString service = item.section(QLatin1Char('/'), 0, 0);

    // The desktop's click on the icon.
    dbusSend({QStringLiteral("--dest=") + service, QStringLiteral("/StatusNotifierItem"),
              QStringLiteral("org.kde.StatusNotifierItem.Activate"), QStringLiteral("int32:0"),
              QStringLiteral("int32:0")});
    EXPECT_TRUE(waitUntil([&] { return window.calls.contains(QStringLiteral("show")); }));

    // The menu as the desktop reads it.
    connect();
    QString layout;
    EXPECT_TRUE(waitUntil(
        [&] {
            layout = dbusSend({QStringLiteral("--dest=") + service, QStringLiteral("/MenuBar"),
                               QStringLiteral("com.canonical.dbusmenu.GetLayout"), QStringLiteral("int32:0"),
                               QStringLiteral("int32:-1"), QStringLiteral("array:string:")});
            return layout.contains(QStringLiteral("Отключить"));
        },
        10000))
        << layout.toStdString();
    for (const char *label : {"Подключено · ⚡ Авто", "Недавние локации", "Показать окно", "Выйти"})
        EXPECT_TRUE(layout.contains(QString::fromUtf8(label))) << label;

    // Closed while connected: kept in the tray, with the notice once.
    EXPECT_EQ(controller->closeRequested(), TrayController::CloseAnswer::KeepInTray);
    EXPECT_EQ(controller->closeRequested(), TrayController::CloseAnswer::KeepInTray);
    ASSERT_TRUE(desktop->saw(QStringLiteral("notify Velto VPN работает в трее")));
}

TEST_F(TrayOnTheDesktop, ADropIsADesktopNotification) {
    start(true);
    connect();
    app.engine.drop();
    ASSERT_TRUE(desktop->saw(QStringLiteral("notify ")));
    EXPECT_EQ(desktop->lines(QStringLiteral("notify ")),
              QStringList{QStringLiteral("VPN отключился\tСоединение с локацией «⚡ Авто» прервалось.")});
}

TEST_F(TrayOnTheDesktop, TheBodyReachesTheServiceEscaped) {
    start(true);
    // A location's name is the service's; the notification service reads the body as markup.
    notifier->notify(QStringLiteral("VPN отключился"),
                     QStringLiteral("«<b>Рим</b> & <img src=\"http://127.0.0.1:9/x\">»"));
    ASSERT_TRUE(desktop->saw(QStringLiteral("notify ")));
    EXPECT_EQ(desktop->lines(QStringLiteral("notify ")),
              QStringList{QStringLiteral(
                  "VPN отключился\t«&lt;b&gt;Рим&lt;/b&gt; &amp; &lt;img src=&quot;http://127.0.0.1:9/x&quot;&gt;»")});
}

TEST_F(NoTrayOnTheDesktop, TheWindowClosesAsBeforeAndNotificationsStillArrive) {
    start(false);
    EXPECT_FALSE(tray.available());
    connect();
    EXPECT_EQ(controller->closeRequested(), TrayController::CloseAnswer::Exit);
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_EQ(tray.icon(), nullptr);

    app.engine.drop();
    ASSERT_TRUE(desktop->saw(QStringLiteral("notify VPN отключился")));
}

} // namespace
} // namespace velto::testing

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
