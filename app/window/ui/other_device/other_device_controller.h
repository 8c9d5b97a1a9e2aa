#pragma once

#include "ui/load_page_controller.h"

#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velto {

// The page for a device without this app: the subscription's link to scan or copy, and the
// hand-over to the Happ client. The link is a secret: it is shown and copied, never logged.
class OtherDeviceController : public LoadPageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString link READ link NOTIFY linkChanged)
    Q_PROPERTY(QString happLink READ happLink NOTIFY linkChanged)

public:
    using LoadPageController::LoadPageController;

    // What to share; empty when the service hides it.
    QString link() const { return link_; }
    // The link that hands the subscription to Happ; empty when there is none or it is not one.
    QString happLink() const { return happLink_; }
    // Whether the service's link is one that hands over to Happ: its own scheme, or its web page.
    static bool handsOverToHapp(const QUrl &link);

    Q_INVOKABLE void copy();
    // A failure to open it is of no consequence: Happ may simply not be installed.
    Q_INVOKABLE void openHapp();

signals:
    void linkChanged();

protected:
    Task<> fetch() override;

private:
    QString link_;
    QString happLink_;
};

} // namespace velto
