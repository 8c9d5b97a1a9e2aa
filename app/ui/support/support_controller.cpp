/*
 * Marks support replies as seen when the page gets its context. On leaving, it checks support
 * again and then marks the replies as seen once more.
 */
#include "ui/support/support_controller.h"

namespace velto {

void SupportController::contextSet() {
    startDetached(state()->supportOpened(), "support opened");
}

void SupportController::leave() {
    if (!state()) return;
    auto closed = [](AppState *s) -> Task<> {
        co_await s->checkSupport();
        co_await s->supportOpened();
    };
    startDetached(closed(state()), "support closed");
}

} // namespace velto
