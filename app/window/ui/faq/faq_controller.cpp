#include "ui/faq/faq_controller.h"

namespace velto {

Task<> FaqController::fetch() {
    QPointer<FaqController> self(this);
    // The questions shown so far go while the new ones are asked for: the page shows the loader.
    items_.reset({});
    std::vector<FaqItem> answer = co_await context()->account().faq();
    if (!self) co_return;
    items_.reset(std::move(answer));
}

} // namespace velto
