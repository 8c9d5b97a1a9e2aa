#include "ui/navigator.h"

namespace velto {

QString Navigator::titleKey(Page page) const {
    switch (page) {
    case Page::Account: return QStringLiteral("account");
    case Page::Purchase: return QStringLiteral("buy_title");
    case Page::Renewal: return QStringLiteral("renew");
    case Page::TopUp: return QStringLiteral("topup");
    case Page::LinkEmail: return QStringLiteral("link_email_title");
    case Page::Support: return QStringLiteral("support");
    case Page::ServerStatus: return QStringLiteral("status_page");
    case Page::Devices: return QStringLiteral("devices");
    case Page::Referral: return QStringLiteral("ref_title");
    case Page::Faq: return QStringLiteral("faq");
    case Page::OtherDevice: return QStringLiteral("other_device");
    case Page::Licenses: return QStringLiteral("doc_licenses");
    }
    return {};
}

bool Navigator::isSheet(Page page) const {
    return page == Page::Renewal || page == Page::TopUp || page == Page::LinkEmail;
}

} // namespace velto
