#pragma once

#include "async/task.h"

#include <QObject>

namespace velto::testing {

// Holds coroutines at a point of the test's choosing until it is opened.
class Gate : public QObject {
    Q_OBJECT
public:
    Task<> wait();
    void open();
    bool isOpen() const { return open_; }

signals:
    void opened();

private:
    bool open_ = false;
};

// Runs the event loop until the condition holds or the time is up; says whether it held.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

} // namespace velto::testing
