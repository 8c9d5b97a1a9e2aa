#pragma once

#include <QObject>
#include <QString>

#include <span>
#include <string_view>

namespace velto {

// One row of the key table: UTF-8 texts, so the Cyrillic survives any compiler's source
// charset.
struct StringEntry {
    std::string_view key;
    std::u8string_view ru;
    std::u8string_view en;
};

// Every row, sorted by key.
std::span<const StringEntry> stringTable();

// The texts of one language. Cheap to copy and to make: screens make one per build.
class S {
public:
    enum class Language { Ru, En };

    // The language of a locale name ("en", "en_GB", "iw"...; empty for no locale), through
    // Qt's canonical language codes; anything but Russian or English reads Russian.
    static S of(const QString &localeName);

    Language language() const { return language_; }
    QString languageCode() const;

    // The text of key; a key the table lacks comes back unchanged, so a gap shows its name
    // instead of failing. Placeholders such as "{used}" are left for the caller to replace.
    QString t(QStringView key) const;
    bool has(QStringView key) const;

private:
    explicit S(Language language) : language_(language) {}

    Language language_;
};

// S for QML, to be registered as the singleton "S". A binding re-evaluates only when a
// property it reads notifies, and a call into C++ reads none, so bindings pass the language
// in:
//     text: S.t("connect", S.language)
// Every such binding depends on `language` and follows a change at once. Imperative code
// (handlers, snack bars) runs at the moment it needs the text and can call S.t("key").
class Strings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)

public:
    explicit Strings(QObject *parent = nullptr);

    QString language() const { return s_.languageCode(); }
    // Takes any code (the saved preference may hold anything) and keeps what S::of makes of it.
    void setLanguage(const QString &code);

    Q_INVOKABLE QString t(const QString &key) const;
    Q_INVOKABLE QString t(const QString &key, const QString &language) const;

signals:
    void languageChanged();

private:
    S s_;
};

} // namespace velto
