#pragma once

#include "ui/page_controller.h"

#include <QtQml/qqmlregistration.h>

namespace velto {

// The support page: replies seen there clear the home screen's badge, when it opens and
// again when it closes.
class SupportController : public PageController {
    Q_OBJECT
    QML_ELEMENT

public:
    using PageController::PageController;

    // The page is going: replies that arrived while it showed count as seen.
    Q_INVOKABLE void leave();

protected:
    void contextSet() override;
};

} // namespace velto
