#pragma once

#include "app_state.h"
#include "platform/settings.h"
#include "platform/url_opener.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velto {

class CabinetApi;

// What every screen is built with: the application state, its account client, the
// deployment settings and the way web pages are opened. The root view hands it to each
// screen it shows.
class AppContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(QObject *state READ stateObject CONSTANT)

public:
    // Opens a web page; false when it could not be opened.
    using UrlOpener = std::function<bool(const QUrl &)>;

    AppContext(AppState &state, CabinetApi *api, Settings settings, UrlOpener openUrl = openInBrowser,
               QObject *parent = nullptr)
        : QObject(parent), state_(state), api_(api), settings_(std::move(settings)), openUrl_(std::move(openUrl)) {}

    AppState &state() const { return state_; }
    // Absent only where a test builds screens that never reach the service.
    CabinetApi *api() const { return api_; }
    const Settings &settings() const { return settings_; }
    const UrlOpener &openUrl() const { return openUrl_; }

private:
    QObject *stateObject() const { return &state_; }

    AppState &state_;
    CabinetApi *api_;
    Settings settings_;
    UrlOpener openUrl_;
};

} // namespace velto
