#include "theme/theme.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace velto {
namespace {

struct Families {
    QString base;
    QString display;
    QString label;
};

// The family a file registers under, which is not always the family one expects
// ("Rajdhani SemiBold"); the first file of each family names it.
QString familyOf(const QString &prefix, const QString &fallback) {
    const QStringList files = QDir(QStringLiteral(":/velto/fonts")).entryList({prefix + QStringLiteral("-*.woff2")});
    QString family;
    for (const QString &file : files) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/velto/fonts/") + file);
        const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !names.isEmpty()) family = names.first();
    }
    // Without the fetched fonts (a build before scripts/install-deps) the system's font serves.
    return family.isEmpty() ? fallback : family;
}

const QString kFontFilePrefixes[] = {QStringLiteral("plus-jakarta-sans"), QStringLiteral("rajdhani"),
                                     QStringLiteral("inter")};

const Families &families() {
    static const Families loaded = [] {
        const QString system = QGuiApplication::font().family();
        return Families{familyOf(kFontFilePrefixes[0], system), familyOf(kFontFilePrefixes[1], system),
                        familyOf(kFontFilePrefixes[2], system)};
    }();
    return loaded;
}

QFont font(const QString &family, int pixelSize, int weight = QFont::Normal) {
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

} // namespace

void reloadSystemFonts() {
    families();
    // Qt reads the system's fonts once and keeps them. Removing application fonts is its public
    // way to read them again (and to have the windows lay their text out anew), so the app's own
    // go and come straight back. Without fonts of its own the app has no such way.
    QFontDatabase::removeAllApplicationFonts();
    for (const QString &prefix : kFontFilePrefixes) familyOf(prefix, QString());
}

ThemeData veltoDarkTheme() {
    const Families &f = families();
    ThemeData t;
    const Palette &p = t.palette;
    t.baseFamily = f.base;
    t.displayFamily = f.display;
    t.labelFamily = f.label;
    t.displayLarge = {font(f.display, 57, 700), p.mainText};
    t.headlineMedium = {font(f.display, 28, 600), p.mainText};
    t.titleMedium = {font(f.base, 16, 600), p.mainText};
    t.bodyLarge = {font(f.base, 16), p.mainText};
    t.bodyMedium = {font(f.base, 14), p.secondaryText};
    t.labelSmall = {font(f.label, 11), p.mutedText};
    return t;
}

QColor ThemeObject::tone(velto::tone::Tone tone, const QColor &normal) const {
    switch (tone) {
    case Tone::Warning: return data_.palette.warning;
    case Tone::Danger: return data_.palette.danger;
    case Tone::Success: return data_.palette.success;
    case Tone::Normal: break;
    }
    return normal;
}

} // namespace velto
