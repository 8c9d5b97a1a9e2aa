// The tray menu drawn as the widget menu the tray shows (Windows, and Linux trays without a
// menu of their own), and the icon's four pictures, for review: saved to VELTO_SCREENSHOTS_DIR.
// Every entry must fit its row and every letter come from the app's own font families.
#include "main.h"
#include "tray/system_tray.h"
#include "tray/tray_controller.h"

#include "complete.h"
#include "home_fixture.h"
#include "tray_fakes.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QProcessEnvironment>
#include <QRawFont>
#include <QTest>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

void save(const QImage &image, const QString &name) {
    const QString dir = QProcessEnvironment::systemEnvironment().value(QStringLiteral("VELTO_SCREENSHOTS_DIR"));
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Letters no family of the font carries: they would be drawn in a fallback font.
QString lettersOutside(const QFont &font, const QString &text) {
    QString missing;
    for (const QChar c : text) {
        if (!c.isLetter()) continue;
        bool carried = false;
        for (const QString &family : font.families()) {
            QFont one = font;
            one.setFamilies({family});
            if (QFontMetrics(one).inFont(c) && QFontInfo(one).family() == family) {
                carried = true;
                break;
            }
        }
        if (!carried) missing += c;
    }
    return missing;
}

class TrayRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerQml();
        applyAppFont();
    }
};

TEST_F(TrayRenderTest, MenuConnectedWithRecentLocationsInBothLanguages) {
    for (const char *language : {"ru", "en"}) {
        SCOPED_TRACE(language);
        HomeFixture app;
        app.checker.reply.value = CheckResult{3, 20};
        app.boot(QString::fromLatin1(language));
        RecordingTray tray;
        RecordingNotifier notifier;
        RecordingWindow window;
        TrayController controller(app.state, tray, notifier, window);
        for (const Location &location : std::vector<Location>(app.state.connection().locations())) {
            complete(app.state.switchTo(location));
            ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Connected; }));
        }

        QMenu menu;
        fillTrayMenu(menu, controller.menu(), [](int) {});
        menu.popup(QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        save(menu.grab().toImage(), QStringLiteral("tray-menu-") + QString::fromLatin1(language));

        int texts = 0;
        for (QAction *action : menu.actions()) {
            if (action->isSeparator()) continue;
            ++texts;
            const QRect row = menu.actionGeometry(action);
            const int wide = QFontMetrics(menu.font()).horizontalAdvance(action->text());
            EXPECT_LT(wide, row.width()) << action->text().toStdString();
            EXPECT_TRUE(menu.rect().contains(row)) << action->text().toStdString();
            EXPECT_EQ(lettersOutside(menu.font(), action->text()), QString()) << action->text().toStdString();
        }
        // The title, the switch, the heading, three locations, Show window and Quit.
        EXPECT_EQ(texts, 8);
        menu.close();
    }
}

TEST_F(TrayRenderTest, IconPicturesDifferByState) {
    const TrayIcon icons[] = {TrayIcon::Disconnected, TrayIcon::Connecting, TrayIcon::Connected, TrayIcon::Error};
    QImage sheet(4 * 72, 72, QImage::Format_ARGB32);
    sheet.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&sheet);
    std::vector<QImage> small;
    for (int i = 0; i < 4; ++i) {
        const QIcon picture = trayPicture(icons[i]);
        ASSERT_FALSE(picture.isNull());
        painter.drawPixmap(i * 72 + 4, 4, picture.pixmap(64, 64));
        small.push_back(picture.pixmap(16, 16).toImage());
    }
    painter.end();
    save(sheet, QStringLiteral("tray-icons"));
    // Told apart even at the smallest size a tray draws.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) EXPECT_NE(small[a], small[b]) << a << " " << b;
}

} // namespace
} // namespace velto::testing

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
