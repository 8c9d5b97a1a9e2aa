#pragma once

#include "app_state.h"

#include <QtQml/qqml.h>

namespace velto {

// The application state as QML sees it: read-only, made by the app.
struct AppStateForeign {
    Q_GADGET
    QML_FOREIGN(velto::AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_UNCREATABLE("made by the app")
};

} // namespace velto
