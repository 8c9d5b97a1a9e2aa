#include "theme/theme.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

#include <future>

namespace velto {
namespace {

// The look's families, each with the family that draws the letters it lacks (Cyrillic) and,
// last, Inter for the symbols (arrows, say) that neither has.
struct Family {
    const char *name;
    const char *companion;
};
constexpr Family kBase{"Plus Jakarta Sans", "Manrope"};
constexpr Family kDisplay{"Rajdhani", "Exo 2"};
constexpr Family kLabel{"Inter", nullptr};
constexpr const char *kSymbolFamily = "Inter";

// The colour emoji font of each platform; a location may start with "⚡".
constexpr const char *kEmojiFamilies[] = {"Noto Color Emoji", "Segoe UI Emoji"};

void addShippedFonts() {
    const QDir fonts(QStringLiteral(":/velto/fonts"));
    for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")})) {
        // Uncompressed in the library: read in place, not copied.
        const QResource font(fonts.filePath(file));
        if (font.compressionAlgorithm() == QResource::NoCompression)
            QFontDatabase::addApplicationFontFromData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(font.data()), qsizetype(font.size())));
        else
            QFontDatabase::addApplicationFont(fonts.filePath(file));
    }
}

// QFontDatabase is thread-safe; parsing twenty font files need not hold up the window.
std::shared_future<void> &shippedFonts() {
    static std::shared_future<void> fonts = std::async(std::launch::async, addShippedFonts).share();
    return fonts;
}

void registerShippedFonts() { shippedFonts().wait(); }

// The fallback order of a family: the names that are installed, then the emoji font. Without
// the fetched fonts (a build before scripts/install-deps) the system's font serves.
QStringList familiesOf(const Family &family) {
    const QStringList installed = QFontDatabase::families();
    QStringList order;
    for (const char *name : {family.name, family.companion, kSymbolFamily})
        if (name && installed.contains(QLatin1String(name)) && !order.contains(QLatin1String(name)))
            order << QLatin1String(name);
    if (order.isEmpty()) order << QGuiApplication::font().family();
    for (const char *emoji : kEmojiFamilies)
        if (installed.contains(QLatin1String(emoji))) order << QLatin1String(emoji);
    return order;
}

QFont font(const Family &family, int pixelSize, int weight = QFont::Normal, qreal letterSpacing = 0) {
    QFont f;
    f.setFamilies(familiesOf(family));
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

} // namespace

void startRegisteringShippedFonts() { shippedFonts(); }

void reloadSystemFonts() {
    registerShippedFonts();
    // Qt reads the system's fonts once and keeps them. Removing application fonts is its public
    // way to read them again (and to have the windows lay their text out anew), so the app's own
    // go and come straight back.
    QFontDatabase::removeAllApplicationFonts();
    addShippedFonts();
}

ThemeData veltoDarkTheme() {
    registerShippedFonts();
    ThemeData t;
    const Palette &p = t.palette;
    t.displayLarge = {font(kDisplay, 57, 700), p.mainText};
    t.headlineMedium = {font(kDisplay, 28, 600), p.mainText};
    t.headlineSmall = {font(kBase, 24), p.mainText};
    t.titleMedium = {font(kBase, 16, 600), p.mainText};
    t.bodyLarge = {font(kBase, 16), p.mainText};
    t.bodyMedium = {font(kBase, 14), p.secondaryText};
    t.bodySmall = {font(kBase, 12), p.mainText};
    t.labelLarge = {font(kBase, 14, 500, 0.1), p.mainText};
    t.labelMedium = {font(kBase, 12, 500, 0.5), p.secondaryText};
    t.labelSmall = {font(kLabel, 11), p.mutedText};
    t.appTitle = {font(kDisplay, 18, 700, 1), p.mainText};
    t.statusTitle = {font(kBase, 18, 600), p.mainText};
    t.clock = {font(kBase, 16), p.secondaryText};
    return t;
}

const ThemeData &ThemeObject::styled() const {
    if (!styled_) styled_ = veltoDarkTheme();
    return *styled_;
}

QColor ThemeObject::tone(velto::tone::Tone tone, const QColor &normal) const {
    switch (tone) {
    case Tone::Warning: return palette_.warning;
    case Tone::Danger: return palette_.danger;
    case Tone::Success: return palette_.success;
    case Tone::Normal: break;
    }
    return normal;
}

} // namespace velto
