// The link opener on a private session bus that starts no services (so the machine's own portal
// stays out) and a private X display: with the desktop portal (the fake desktop's) and without
// one. A stand-in xdg-open first on PATH records the command line the system's opener gives it.
#include "platform/url_opener.h"

#include "fake_desktop_process.h"
#include "gate.h"
#include "temp_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// A sign-in link: whoever reads its token may take the session it confirms.
const QUrl kLink(QStringLiteral("https://t.test/velto_bot?start=webauth_s3cr3t-p0ll-t0ken"));
const QString kSecret = QStringLiteral("s3cr3t-p0ll-t0ken");

class UrlOpenerTest : public ::testing::Test {
protected:
    UrlOpenerTest() {
        folder.put("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.argv\"\n");
        QFile::setPermissions(folder.file("xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (folder.path() + u':' + qEnvironmentVariable("PATH")).toUtf8());
    }
    // The arguments the stand-in xdg-open was started with, once it was.
    QStringList openerArguments() const {
        if (!waitUntil([&] { return folder.exists(QStringLiteral("xdg-open.argv")); })) return {};
        return QString::fromStdString(folder.read(QStringLiteral("xdg-open.argv"))).split(u'\n', Qt::SkipEmptyParts);
    }

    TempFolder folder;
};

TEST_F(UrlOpenerTest, TheDesktopPortalGetsTheLinkOverTheBus) {
    FakeDesktop desktop({QStringLiteral("--no-tray"), QStringLiteral("--portal")});
    ASSERT_TRUE(desktop.saw(QStringLiteral("ready")));
    EXPECT_TRUE(openInBrowser(kLink));
    ASSERT_TRUE(desktop.saw(QStringLiteral("open ")));
    EXPECT_EQ(desktop.lines(QStringLiteral("open ")), QStringList{kLink.toString(QUrl::FullyEncoded)});
    EXPECT_FALSE(folder.exists(QStringLiteral("xdg-open.argv"))) << "no command line was run";
}

TEST_F(UrlOpenerTest, WithoutAPortalTheBrowserGetsAPrivatePageThatForwardsToTheLink) {
    EXPECT_TRUE(openInBrowser(kLink));
    const QStringList arguments = openerArguments();
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_FALSE(arguments[0].contains(kSecret)) << arguments[0].toStdString();
    const QUrl page(arguments[0]);
    ASSERT_TRUE(page.isLocalFile()) << arguments[0].toStdString();
    QFile file(page.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(file.readAll()).contains(QStringLiteral("url=") + kLink.toString(QUrl::FullyEncoded)));
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

} // namespace
} // namespace velto::testing
