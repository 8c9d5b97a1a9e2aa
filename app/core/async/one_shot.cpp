/*
 * Awaits a single event; after fire(), wait() returns without suspending.
 */
#include "async/one_shot.h"

#include <QCoro/QCoroSignal>

namespace velto {

Task<> OneShot::wait() {
    if (fired_) co_return;
    co_await qCoro(this, &OneShot::happened);
}

void OneShot::fire() {
    fired_ = true;
    emit happened();
}

} // namespace velto
