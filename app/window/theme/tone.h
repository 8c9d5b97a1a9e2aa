#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velto::tone {
Q_NAMESPACE
QML_NAMED_ELEMENT(Tone)

// What a text or a border says; QML picks the palette's colour for it.
enum class Tone { Normal, Warning, Danger, Success };
Q_ENUM_NS(Tone)

} // namespace velto::tone

namespace velto {
using Tone = tone::Tone;
} // namespace velto
