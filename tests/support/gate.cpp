/*
 * Polls the condition, pumping events for up to 20 ms and sleeping 1 ms between checks, until it
 * holds or the timeout has passed.
 */
#include "gate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace velto::testing {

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
