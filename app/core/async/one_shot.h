#pragma once

#include "async/task.h"

#include <QObject>

namespace velto {

// An event that happens once: coroutines that wait before it are resumed when it happens,
// those that wait after it go on at once.
class OneShot : public QObject {
    Q_OBJECT
public:
    Task<> wait();
    void fire();
    bool fired() const { return fired_; }

signals:
    void happened();

private:
    bool fired_ = false;
};

} // namespace velto
