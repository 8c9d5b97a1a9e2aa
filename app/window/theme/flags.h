#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velto {

struct SplitFlag {
    std::optional<QString> code; // two lower-case letters
    QString name;
};

// A location name that begins with a flag emoji, split into the flag's country code and the
// rest of the name (trimmed); any other text comes back whole and unchanged.
SplitFlag splitFlag(const QString &text);

// The flag emoji of a country code, for when no picture of it ships.
QString flagEmoji(const QString &code);

// splitFlag and flagEmoji for QML, as the singleton "Flags".
class FlagsObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Flags)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString code(const QString &text) const { return splitFlag(text).code.value_or(QString()); }
    Q_INVOKABLE QString name(const QString &text) const { return splitFlag(text).name; }
    Q_INVOKABLE QString emoji(const QString &code) const { return flagEmoji(code); }
    // The picture of a code, "" when none ships.
    Q_INVOKABLE QString picture(const QString &code) const;
};

} // namespace velto
