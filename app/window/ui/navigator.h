#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velto {

// Opens the app's pages and sheets by name; the root view shows what is asked above the home
// screen.
class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    enum class Page {
        Account, Purchase, Renewal, TopUp, LinkEmail, Support, ServerStatus, Devices, Referral, Faq,
        OtherDevice, Licenses
    };
    Q_ENUM(Page)

    using QObject::QObject;

    // The key of the page's title in the strings.
    Q_INVOKABLE QString titleKey(velto::Navigator::Page page) const;
    // Whether the page opens as a bottom sheet over the screen rather than as a page above it.
    Q_INVOKABLE bool isSheet(velto::Navigator::Page page) const;

    Q_INVOKABLE void open(velto::Navigator::Page page) { emit openRequested(page); }
    Q_INVOKABLE void back() { emit backRequested(); }

signals:
    void openRequested(velto::Navigator::Page page);
    void backRequested();
};

} // namespace velto
