#pragma once

#include "async/task.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace velto {

// A newer app version and the page that offers it.
struct AppUpdate {
    QString version;
    QUrl url;
};

class UpdateSource {
public:
    virtual ~UpdateSource() = default;
    // Absent when there is nothing newer or the check failed.
    virtual Task<std::optional<AppUpdate>> check() = 0;
};

} // namespace velto
