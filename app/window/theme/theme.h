#pragma once

#include "theme/tone.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velto {

// The colours that carry meaning across the screens.
struct Palette {
    QColor primary{0xA8, 0x55, 0xF7};     // violet accent
    QColor onPrimary{0x07, 0x03, 0x0E};   // text and icons on the accent
    QColor secondary{0x7C, 0x3A, 0xED};   // deep violet
    QColor lightAccent{0xC0, 0x84, 0xFC}; // places and choices
    QColor pageBackground{0x07, 0x03, 0x0E};
    QColor backgroundTop{0x14, 0x08, 0x25};
    QColor surface{0x15, 0x0B, 0x26};
    QColor selectedSurface{0x1A, 0x0F, 0x2E};
    QColor outline{0x2E, 0x1D, 0x4A};
    QColor mainText{0xF4, 0xEE, 0xFF};
    QColor secondaryText{0xB4, 0xA6, 0xD3};
    QColor mutedText{0x6E, 0x5C, 0x94};
    QColor success{0x34, 0xD3, 0x99};
    QColor warning{0xFB, 0xBF, 0x24};
    QColor danger{0xF8, 0x71, 0x71};
};

// A text style: the font and its colour.
struct TextStyle {
    QFont font;
    QColor color;
};

// The app's one look: Material, dark, violet. Each font names its family first, then the
// family that carries the letters the first lacks (Cyrillic), then the emoji font, so that a
// Russian line is drawn in one design and emoji in colour.
struct ThemeData {
    Palette palette;
    TextStyle displayLarge, headlineMedium, headlineSmall, titleMedium, bodyLarge, bodyMedium, bodySmall, labelLarge,
        labelMedium, labelSmall;
    // The app bar's title, the status line over the connect button and the connected clock.
    TextStyle appTitle, statusTitle, clock;
};

// Starts reading the shipped font files on a thread of their own (once), so that the start's
// other work goes on meanwhile.
void startRegisteringShippedFonts();
// Waits for the shipped fonts (starting them if need be) and builds the theme over their families.
ThemeData veltoDarkTheme();
// The system's set of fonts changed: Qt reads it again, keeps the app's own fonts under the
// families the theme names, and its windows lay their text out anew.
void reloadSystemFonts();

// The theme for QML, as the singleton "Theme": colours by role and the text styles' fonts.
class ThemeObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
#define VELTO_COLOR(name)                                                                                              \
    Q_PROPERTY(QColor name READ name CONSTANT)                                                                         \
public:                                                                                                                \
    QColor name() const { return palette_.name; }                                                                      \
                                                                                                                       \
private:
    VELTO_COLOR(primary)
    VELTO_COLOR(onPrimary)
    VELTO_COLOR(secondary)
    VELTO_COLOR(lightAccent)
    VELTO_COLOR(pageBackground)
    VELTO_COLOR(backgroundTop)
    VELTO_COLOR(surface)
    VELTO_COLOR(selectedSurface)
    VELTO_COLOR(outline)
    VELTO_COLOR(mainText)
    VELTO_COLOR(secondaryText)
    VELTO_COLOR(mutedText)
    VELTO_COLOR(success)
    VELTO_COLOR(warning)
    VELTO_COLOR(danger)
#undef VELTO_COLOR
#define VELTO_STYLE(name)                                                                                              \
    Q_PROPERTY(QFont name READ name CONSTANT)                                                                          \
public:                                                                                                                \
    QFont name() const { return styled().name.font; }                                                                  \
                                                                                                                       \
private:
    VELTO_STYLE(displayLarge)
    VELTO_STYLE(headlineMedium)
    VELTO_STYLE(headlineSmall)
    VELTO_STYLE(titleMedium)
    VELTO_STYLE(bodyLarge)
    VELTO_STYLE(bodyMedium)
    VELTO_STYLE(bodySmall)
    VELTO_STYLE(labelLarge)
    VELTO_STYLE(labelMedium)
    VELTO_STYLE(labelSmall)
    VELTO_STYLE(appTitle)
    VELTO_STYLE(statusTitle)
    VELTO_STYLE(clock)
#undef VELTO_STYLE

public:
    explicit ThemeObject(QObject *parent = nullptr) : QObject(parent) {}
    // The palette's colour of a tone; `normal` is what the role shows without one.
    Q_INVOKABLE QColor tone(velto::tone::Tone tone, const QColor &normal) const;

private:
    // The fonts wait for the shipped font files; the colours do not, so the splash on the first
    // frame (colours and the mascot only) waits for no font.
    const ThemeData &styled() const;

    Palette palette_;
    mutable std::optional<ThemeData> styled_;
};

} // namespace velto
