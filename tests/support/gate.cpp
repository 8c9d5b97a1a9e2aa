#include "gate.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QThread>

namespace velto::testing {

Task<> Gate::wait() {
    if (open_) co_return;
    co_await qCoro(this, &Gate::opened);
}

void Gate::open() {
    open_ = true;
    emit opened();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace velto::testing
