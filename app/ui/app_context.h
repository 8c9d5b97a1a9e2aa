#pragma once

#include "api/account_client.h"
#include "app_state.h"
#include "platform/settings.h"
#include "platform/url_opener.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velto {

// What every page is built with: the application state, the account service, the deployment
// settings and the way web pages are opened. The root view hands it to each page it shows.
class AppContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(velto::AppState *state READ statePointer CONSTANT)

public:
    // Opens a web page; false when it could not be opened.
    using UrlOpener = std::function<bool(const QUrl &)>;

    AppContext(AppState &state, AccountClient &account, Settings settings, UrlOpener openUrl = openInBrowser,
               QObject *parent = nullptr)
        : QObject(parent), state_(state), account_(account), settings_(std::move(settings)),
          openUrl_(std::move(openUrl)) {}

    AppState &state() const { return state_; }
    AccountClient &account() const { return account_; }
    const Settings &settings() const { return settings_; }
    const UrlOpener &openUrl() const { return openUrl_; }

private:
    AppState *statePointer() const { return &state_; }

    AppState &state_;
    AccountClient &account_;
    Settings settings_;
    UrlOpener openUrl_;
};

} // namespace velto
