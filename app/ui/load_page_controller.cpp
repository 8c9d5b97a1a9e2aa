/*
 * Starts the page's load without waiting for it: reload detaches a coroutine that awaits runLoad,
 * which runs fetch under the "load" label.
 */
#include "ui/load_page_controller.h"

namespace velto {

void LoadPageController::reload() {
    startDetached([](LoadPageController *self) -> Task<> { co_await self->runLoad(); }(this), "page load");
}

Task<bool> LoadPageController::runLoad() {
    return run(QStringLiteral("load"), [this]() { return fetch(); });
}

} // namespace velto
