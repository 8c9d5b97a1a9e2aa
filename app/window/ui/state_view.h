#pragma once

#include "app_state.h"
#include "l10n/strings.h"

#include <QObject>
#include <QPointer>

namespace velto {

// A view of the application state that QML binds to: it is given the state, follows its
// changes and speaks its language. Cards that several pages show are made of these.
class StateView : public QObject {
    Q_OBJECT
    Q_PROPERTY(velto::AppState *state READ state WRITE setState NOTIFY stateChanged)

public:
    explicit StateView(QObject *parent = nullptr) : QObject(parent) {}

    AppState *state() const { return state_; }
    void setState(AppState *state);

signals:
    void stateChanged();
    // Anything shown may have changed.
    void changed();

protected:
    QString t(QStringView key) const;
    // After every change of the state, before changed() is emitted.
    virtual void onStateChanged() {}

private:
    QPointer<AppState> state_;
};

} // namespace velto
