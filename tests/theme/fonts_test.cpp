// The system's font set changed (the Windows runner passes the message on): Qt reads its fonts
// again, and the app's own fonts are still there under the families the theme names.
#include "theme/theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(ThemeFonts, AReloadTellsQtAndKeepsTheAppsFonts) {
    const ThemeData theme = veltoDarkTheme();
    QStringList families;
    for (const QFont &font : {theme.bodyLarge.font, theme.displayLarge.font, theme.labelSmall.font})
        families << font.families();
    families.removeDuplicates();
    families.removeIf([](const QString &family) { return family.contains(QStringLiteral("Emoji")); });
    ASSERT_GE(families.size(), 5) << families.join(QStringLiteral(", ")).toStdString();
    for (const QString &family : families)
        ASSERT_EQ(QFontInfo(QFont(family)).family().toStdString(), family.toStdString());

    QSignalSpy changed(qGuiApp, &QGuiApplication::fontDatabaseChanged);
    reloadSystemFonts();
    EXPECT_GE(changed.count(), 1) << "Qt was not told to read its fonts again";
    for (const QString &family : families) {
        SCOPED_TRACE(family.toStdString());
        EXPECT_TRUE(QFontDatabase::hasFamily(family));
        EXPECT_EQ(QFontInfo(QFont(family)).family().toStdString(), family.toStdString());
    }
}

} // namespace
} // namespace velto
