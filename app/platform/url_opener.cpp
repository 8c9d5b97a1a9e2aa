/*
 * Hands the address to the system's default handler and reports success.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

namespace velto {

bool openInBrowser(const QUrl &url) {
    return QDesktopServices::openUrl(url);
}

} // namespace velto
