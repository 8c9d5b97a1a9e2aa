#include "ui/other_device/qr_code.h"

#include "temp_folder.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace velto::testing {
namespace {

// The box as the page draws it, at a screen scale.
QImage picture(const QString &text, qreal scale) {
    QImage image(int(QrCode::kSide * scale), int(QrCode::kSide * scale), QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    painter.scale(scale, scale);
    QrCode::draw(painter, {0, 0}, QrMatrix::encode(text));
    return image;
}

// What a real QR reader (zbarimg) reads in a picture.
QString decoded(const QImage &image, const TempFolder &folder) {
    const QString file = folder.file(QStringLiteral("code.png"));
    EXPECT_TRUE(image.save(file));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    if (!zbar.waitForFinished(20000)) zbar.kill();
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

class QrCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) return;
        const char *ci = std::getenv("CI");
        if (ci && std::strcmp(ci, "true") == 0)
            FAIL() << "zbarimg is missing (zbar-tools): scripts/install-deps installs it";
        GTEST_SKIP() << "zbarimg is missing (zbar-tools)";
    }
    TempFolder folder;
};

TEST_F(QrCodeTest, AReaderGetsTheLinkBackAtEveryScreenScale) {
    // An encrypted Happ link is the longest the service sends: some 700 characters.
    QString longest = QStringLiteral("happ://crypt3/");
    for (int i = 0; longest.size() < 700; ++i) longest += QLatin1Char("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/"[i % 38]);
    const QString links[] = {QStringLiteral("https://sub.velto.test/u/3f9a1c0d"), longest};
    for (const QString &link : links)
        for (const qreal scale : {1.0, 1.25, 1.5, 2.0}) {
            SCOPED_TRACE(QStringLiteral("%1 characters at %2").arg(link.size()).arg(scale).toStdString());
            EXPECT_EQ(decoded(picture(link, scale), folder), link);
        }
}

TEST_F(QrCodeTest, LevelLAtTheSmallestVersionThatFits) {
    // Version v is 17 + 4v modules wide. Byte capacities at level L: version 1 holds 17, 2 holds 32.
    EXPECT_EQ(QrMatrix::encode(QString(17, QLatin1Char('a'))).size, 21);
    EXPECT_EQ(QrMatrix::encode(QString(18, QLatin1Char('a'))).size, 25);
    EXPECT_EQ(QrMatrix::encode(QString(32, QLatin1Char('a'))).size, 25);
    // Version 40 at level L holds 2953 bytes; beyond that there is no code.
    EXPECT_EQ(QrMatrix::encode(QString(2953, QLatin1Char('a'))).size, 177);
    EXPECT_EQ(QrMatrix::encode(QString(2954, QLatin1Char('a'))).size, 0);
    EXPECT_EQ(QrMatrix::encode(QString()).size, 0);
}

TEST_F(QrCodeTest, ModulesAreSharpBlackOnWhiteWithTheMargins) {
    const QrMatrix matrix = QrMatrix::encode(QStringLiteral("https://sub.velto.test/u/3f9a1c0d"));
    for (const qreal scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = picture(QStringLiteral("https://sub.velto.test/u/3f9a1c0d"), scale);
        // Only black and white: no grey from smoothing.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y;
            }
        // The white box and quiet zone: 22 logical pixels of white on every side before the first module.
        const int edge = int((QrCode::kBoxMargin + QrCode::kQuietZone) * scale);
        EXPECT_EQ(image.pixel(edge - 1, edge - 1), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(edge + 1, edge + 1), qRgb(0, 0, 0)); // the finder pattern's corner
        const int far = int((QrCode::kSide - QrCode::kBoxMargin - QrCode::kQuietZone) * scale);
        EXPECT_EQ(image.pixel(far + 1, edge + 1), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(far - 2, edge + 1), qRgb(0, 0, 0));
    }
    EXPECT_TRUE(matrix.at(0, 0));
}

} // namespace
} // namespace velto::testing
