// The theme's fonts draw every text of the app themselves: no system font fills a gap.
#include "l10n/strings.h"
#include "theme/theme.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace velto {
namespace {

const QStringList kEmojiFamilies{QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji")};

// The font that draws one character of a text, as Qt lays it out.
struct Drawn {
    QString character;
    QString family;
    int weight;
};

// Characters that draw nothing themselves: the emoji presentation selectors and the joiner.
bool drawsNothing(char32_t c) { return c == 0xFE0E || c == 0xFE0F || c == 0x200D || QChar::isSpace(c); }

// Each character in the font it is drawn with.
std::vector<Drawn> drawnOf(const QString &text, const QFont &font) {
    std::vector<Drawn> drawn;
    for (const char32_t c : text.toUcs4()) {
        if (drawsNothing(c)) continue;
        const QString character = QString::fromUcs4(&c, 1);
        QTextLayout layout(character, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun &run : layout.glyphRuns())
            drawn.push_back({character, run.rawFont().familyName(), run.rawFont().weight()});
    }
    return drawn;
}

struct Style {
    const char *name;
    QFont font;
    QString family;
};

std::vector<Style> styles() {
    const ThemeData t = veltoDarkTheme();
    const QString jakarta = QStringLiteral("Plus Jakarta Sans"), rajdhani = QStringLiteral("Rajdhani");
    return {
        {"displayLarge", t.displayLarge.font, rajdhani}, {"headlineMedium", t.headlineMedium.font, rajdhani},
        {"appTitle", t.appTitle.font, rajdhani},         {"titleMedium", t.titleMedium.font, jakarta},
        {"bodyLarge", t.bodyLarge.font, jakarta},        {"bodyMedium", t.bodyMedium.font, jakarta},
        {"labelLarge", t.labelLarge.font, jakarta},      {"labelSmall", t.labelSmall.font, QStringLiteral("Inter")},
    };
}

TEST(ThemeFonts, EveryTextIsDrawnByTheFamiliesItsStyleDeclaresAtTheStylesWeight) {
    for (const Style &style : styles()) {
        SCOPED_TRACE(style.name);
        // The shipped family comes first, not a system font standing in for it.
        ASSERT_TRUE(QFontDatabase::families().contains(style.family)) << "not shipped: " << style.family.toStdString();
        ASSERT_EQ(style.font.families().value(0), style.family);
        const QStringList declared = style.font.families();
        for (const StringEntry &entry : stringTable()) {
            for (const std::u8string_view utf8 : {entry.ru, entry.en}) {
                const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
                for (const Drawn &d : drawnOf(text, style.font)) {
                    EXPECT_TRUE(declared.contains(d.family))
                        << entry.key << ": \"" << d.character.toStdString() << "\" drawn in " << d.family.toStdString();
                    if (kEmojiFamilies.contains(d.family)) continue;
                    EXPECT_EQ(d.weight, style.font.weight())
                        << entry.key << ": \"" << d.character.toStdString() << "\" in " << d.family.toStdString();
                }
            }
        }
    }
}

// The family that draws every character of a part of a text, or what went astray.
QString familyDrawing(const QString &part, const QFont &font) {
    QStringList families;
    for (const Drawn &d : drawnOf(part, font))
        if (!families.contains(d.family)) families << d.family;
    return families.join(QStringLiteral(" + "));
}

TEST(ThemeFonts, ARussianWordKeepsOneDesignAndEmojiComeFromTheEmojiFont) {
    const ThemeData t = veltoDarkTheme();
    struct Case {
        QString text;
        QFont font;
        std::vector<std::pair<QString, QString>> parts; // a part of the text, the family drawing it
    };
    const Case cases[] = {
        {QStringLiteral("Подключено"),
         t.headlineMedium.font,
         {{QStringLiteral("Подключено"), QStringLiteral("Exo 2")}}},
        {QStringLiteral("Войти через Telegram"),
         t.labelLarge.font,
         {{QStringLiteral("Войти"), QStringLiteral("Manrope")},
          {QStringLiteral("Telegram"), QStringLiteral("Plus Jakarta Sans")}}},
        {QStringLiteral("Осталось 37,5 ГБ"),
         t.labelSmall.font,
         {{QStringLiteral("Осталось 37,5 ГБ"), QStringLiteral("Inter")}}},
        // A location named with a symbol emoji: the symbol in colour, not a text font's outline.
        {QStringLiteral("⚡ Авто"),
         t.bodyLarge.font,
         {{QStringLiteral("⚡"), QStringLiteral("Noto Color Emoji")},
          {QStringLiteral("Авто"), QStringLiteral("Manrope")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        for (const auto &[part, family] : c.parts) EXPECT_EQ(familyDrawing(part, c.font), family) << part.toStdString();
    }
}

} // namespace
} // namespace velto
