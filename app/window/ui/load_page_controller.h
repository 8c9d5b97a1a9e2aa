#pragma once

#include "ui/page_controller.h"

namespace velto {

// A page that shows one answer of the account service: it asks once when it gets its context
// and again on reload. While the answer is awaited `loading` is up; a refusal or an answer
// that cannot be read becomes the message; an answer that arrives after the page went changes
// nothing.
class LoadPageController : public PageController {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY busyChanged)

public:
    using PageController::PageController;

    bool loading() const { return isBusy(QStringLiteral("load")); }
    Q_INVOKABLE void reload();
    // Asks again, unless a load runs already; true when the answer came.
    Task<bool> runLoad();

protected:
    void contextSet() override { reload(); }
    // Asks the service and keeps the answer; must not touch the page if it went meanwhile.
    virtual Task<> fetch() = 0;
};

} // namespace velto
