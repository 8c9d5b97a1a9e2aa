#include "log/log_file.h"

#include "temp_folder.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velto {
namespace {

using testing::TempFolder;

mode_t modeOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

QString numbered(int n) {
    return QStringLiteral("line %1 ").arg(n, 3, 10, QChar(u'0')) + QString(20, u'x'); // 29 bytes + newline
}

TEST(RotatingLogFile, KeepsAtMostItsFilesEachWithinItsSizeAndTheNewestLines) {
    TempFolder folder;
    const QString path = folder.file("logs/velto.log");
    RotatingLogFile log(path, /*maxBytes=*/100, /*files=*/3);
    for (int n = 1; n <= 40; ++n) log.append(numbered(n));

    EXPECT_FALSE(QFile::exists(path + ".3"));
    for (const QString &name : {path, path + ".1", path + ".2"}) {
        ASSERT_TRUE(QFile::exists(name)) << name.toStdString();
        EXPECT_LE(QFileInfo(name).size(), 100) << name.toStdString();
        EXPECT_EQ(QFileInfo(name).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0) << name.toStdString();
    }
    // Three lines fit in a file: line 40 began the newest, and two full files came before it.
    QStringList expected;
    for (int n = 34; n <= 40; ++n) expected << numbered(n);
    EXPECT_EQ(log.lastLines(100), expected);
    EXPECT_EQ(log.lastLines(4), expected.mid(3));
    EXPECT_EQ(log.lastLines(100, QStringLiteral("line 03")), expected.mid(0, 6));
}

TEST(RotatingLogFile, ItsFolderAndFilesAreTheUsersAloneAtEveryRotation) {
    TempFolder folder;
    const QString path = folder.file("logs/velto.log");
    // With no mask, whatever is made open to others stays so.
    const mode_t mask = ::umask(0);
    RotatingLogFile log(path, /*maxBytes=*/100, /*files=*/3);
    for (int n = 1; n <= 10; ++n) log.append(numbered(n));
    ::umask(mask);

    EXPECT_EQ(modeOf(folder.file("logs")), 0700u);
    for (const QString &name : {path, path + ".1", path + ".2"}) EXPECT_EQ(modeOf(name), 0600u) << name.toStdString();
}

TEST(RotatingLogFile, AFolderOpenToOthersIsClosed) {
    TempFolder folder;
    ASSERT_EQ(::mkdir(QFile::encodeName(folder.file("logs")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder.file("logs")).constData(), 0755), 0);
    RotatingLogFile log(folder.file("logs/velto.log"));
    log.append(QStringLiteral("started"));
    EXPECT_EQ(modeOf(folder.file("logs")), 0700u);
    EXPECT_EQ(log.lastLines(1), QStringList{QStringLiteral("started")});
}

TEST(RotatingLogFile, ALaterProcessGoesOnFromTheFileItFinds) {
    TempFolder folder;
    const QString path = folder.file("velto.log");
    {
        RotatingLogFile earlier(path, 100, 3);
        for (int n = 1; n <= 3; ++n) earlier.append(numbered(n));
    }
    RotatingLogFile later(path, 100, 3);
    later.append(numbered(4));
    EXPECT_EQ(later.lastLines(10), QStringList({numbered(1), numbered(2), numbered(3), numbered(4)}));
    EXPECT_LE(QFileInfo(path).size(), 100);
}

TEST(RotatingLogFile, ALineLongerThanAFileIsCutNotLost) {
    TempFolder folder;
    RotatingLogFile log(folder.file("velto.log"), 64, 2);
    log.append(QStringLiteral("before"));
    log.append(QString(500, u'y'));
    const QStringList lines = log.lastLines(10);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("before"));
    EXPECT_EQ(lines[1], QString(63, u'y'));
}

TEST(RotatingLogFile, NothingWrittenReadsAsNoLines) {
    TempFolder folder;
    RotatingLogFile log(folder.file("none/velto.log"));
    EXPECT_TRUE(log.lastLines(200).isEmpty());
    EXPECT_FALSE(QFile::exists(folder.file("none")));
}

} // namespace
} // namespace velto
