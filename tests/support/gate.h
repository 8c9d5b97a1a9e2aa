#pragma once

#include "async/one_shot.h"

#include <functional>

namespace velto::testing {

// Holds coroutines at a point of the test's choosing until it is opened.
class Gate : public OneShot {
public:
    void open() { fire(); }
    bool isOpen() const { return fired(); }
};

// Runs the event loop until the condition holds or the time is up; says whether it held.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

} // namespace velto::testing
