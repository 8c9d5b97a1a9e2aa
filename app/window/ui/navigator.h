#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <span>

namespace velto {

// Opens the app's pages and sheets by name; the root view shows what is asked above the home
// screen. Every destination is one row of its table (navigator.cpp).
class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    struct Destination {
        const char *name;
        // The key of its title in the strings.
        const char *titleKey;
        // A bottom sheet over the screen rather than a page above it.
        bool sheet;
        // Its QML, relative to the views' root.
        const char *file;
        // Whether it is handed the AppContext (it reads the account).
        bool readsAccount;
    };
    static std::span<const Destination> destinations();
    static const Destination *find(const QString &name);

    using QObject::QObject;

    Q_INVOKABLE QString titleKey(const QString &name) const;
    Q_INVOKABLE bool isSheet(const QString &name) const;
    Q_INVOKABLE QString fileOf(const QString &name) const;
    Q_INVOKABLE bool readsAccount(const QString &name) const;

    // An unknown name is a fault of the caller: it is logged and nothing opens.
    Q_INVOKABLE void open(const QString &name);
    Q_INVOKABLE void back() { emit backRequested(); }

signals:
    void openRequested(const QString &name);
    void backRequested();
};

} // namespace velto
