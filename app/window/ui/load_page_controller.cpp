#include "ui/load_page_controller.h"

namespace velto {

void LoadPageController::reload() {
    startDetached([](LoadPageController *self) -> Task<> { co_await self->runLoad(); }(this), "page load");
}

Task<bool> LoadPageController::runLoad() {
    // An unreadable answer is no empty list: the page says the load failed and can ask again.
    return run(QStringLiteral("load"), unreadableRefused([this]() { return fetch(); }));
}

} // namespace velto
