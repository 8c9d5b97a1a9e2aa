/*
 * Converts between a flag emoji (a pair of regional indicators) and a two-letter code, and looks
 * up shipped flag pictures.
 */
#include "theme/flags.h"

#include <QFile>

namespace velto {
namespace {

constexpr char32_t kIndicatorA = 0x1F1E6;
constexpr char32_t kIndicatorZ = 0x1F1FF;

bool isIndicator(char32_t c) { return c >= kIndicatorA && c <= kIndicatorZ; }

} // namespace

SplitFlag splitFlag(const QString &text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) ++start;
    const QList<uint> points = text.mid(start).toUcs4();
    // Anything else returns the text as given, leading spaces included.
    if (points.size() < 2 || !isIndicator(points[0]) || !isIndicator(points[1])) return {std::nullopt, text};
    QString code;
    // For example, U+1F1FA and U+1F1F8 give offsets 20 and 18, hence "us".
    code += QChar(char16_t(u'a' + (points[0] - kIndicatorA)));
    code += QChar(char16_t(u'a' + (points[1] - kIndicatorA)));
    const QList<uint> rest = points.mid(2);
    return {code, QString::fromUcs4(reinterpret_cast<const char32_t *>(rest.constData()), rest.size()).trimmed()};
}

QString flagEmoji(const QString &code) {
    QString out;
    for (const QChar c : code.toUpper()) {
        // 127397 is U+1F1E6 minus 'A', so 'U' (85) becomes U+1F1FA.
        const char32_t point = c.unicode() + 127397;
        out += QString::fromUcs4(&point, 1);
    }
    return out;
}

QString FlagsObject::picture(const QString &code) const {
    const QString path = QStringLiteral(":/velto/flags/") + code + QStringLiteral(".png");
    // The code's case is not changed, so only a code matching the file name's case finds its
    // picture.
    return code.size() == 2 && QFile::exists(path) ? QStringLiteral("qrc") + path : QString();
}

} // namespace velto
