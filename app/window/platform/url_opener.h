#pragma once

#include <QUrl>

namespace velto {

// Opens a link with the system's handler for its scheme (a web page in the default browser);
// false when the system could not. Some links carry a secret (the Telegram sign-in's polling
// token, a subscription handed to another app), so on Linux a link is never put on a command
// line, where every local user reads it in /proc: it goes to the desktop portal over D-Bus, and
// without a portal the browser is given a page, readable by the user alone, that forwards to it.
bool openInBrowser(const QUrl &url);

} // namespace velto
