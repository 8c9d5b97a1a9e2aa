#pragma once

#include "ui/faq/faq_model.h"
#include "ui/load_page_controller.h"

#include <QtQml/qqmlregistration.h>

namespace velto {

// The FAQ page: the questions, or a way to ask again when none came.
class FaqController : public LoadPageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velto::FaqModel *items READ items CONSTANT)
    Q_PROPERTY(bool retryShown READ retryShown NOTIFY busyChanged)

public:
    using LoadPageController::LoadPageController;

    FaqModel *items() { return &items_; }
    // Loaded and nothing to show: refused, or an empty list.
    bool retryShown() const { return !loading() && items_.rowCount() == 0; }

protected:
    Task<> fetch() override;

private:
    FaqModel items_;
};

} // namespace velto
