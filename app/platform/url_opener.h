#pragma once

#include <QUrl>

namespace velto {

// Opens a web page in the user's default browser; false when the system could not.
bool openInBrowser(const QUrl &url);

} // namespace velto
