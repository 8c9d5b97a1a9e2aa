/*
 * Keeps one connection to the current AppState and passes its changes on, first to
 * onStateChanged() and then as changed().
 */
#include "ui/state_view.h"

namespace velto {

void StateView::setState(AppState *state) {
    if (state_ == state) return;
    // Only this view's connections to the old state are dropped.
    if (state_) disconnect(state_, nullptr, this, nullptr);
    state_ = state;
    if (state_) {
        connect(state_, &AppState::changed, this, [this] {
            onStateChanged();
            emit changed();
        });
    }
    // The hook and both signals run on every new state, a null one included.
    onStateChanged();
    emit stateChanged();
    emit changed();
}

QString StateView::t(QStringView key) const { return S::of(state_ ? state_->language() : QString()).t(key); }

} // namespace velto
