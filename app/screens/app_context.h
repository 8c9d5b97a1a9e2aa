#pragma once

#include "app_state.h"
#include "platform/settings.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velto {

class CabinetApi;

// What every screen is built with: the application state, its account client and the
// deployment settings. The root view hands it to each screen it shows.
class AppContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(QObject *state READ stateObject CONSTANT)

public:
    AppContext(AppState &state, CabinetApi *api, Settings settings, QObject *parent = nullptr)
        : QObject(parent), state_(state), api_(api), settings_(std::move(settings)) {}

    AppState &state() const { return state_; }
    // Absent only where a test builds screens that never reach the service.
    CabinetApi *api() const { return api_; }
    const Settings &settings() const { return settings_; }

private:
    QObject *stateObject() const { return &state_; }

    AppState &state_;
    CabinetApi *api_;
    Settings settings_;
};

} // namespace velto
