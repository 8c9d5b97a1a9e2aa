/*
 * Answers QML's questions about pages and sheets by name from one fixed table: each destination's
 * title key, whether it is a sheet, its QML file and whether it reads the account. Every lookup
 * goes through find. open emits openRequested only for a name the table holds, and leaves the
 * showing to whoever listens to it.
 */
#include "ui/navigator.h"

#include "log/log.h"

namespace velto {
namespace {

// A new page or sheet is its folder and one row here.
constexpr Navigator::Destination kDestinations[] = {
    // name            title key           sheet  file                                     reads account
    {"account", "account", false, "account/AccountPage.qml", true},
    {"purchase", "buy_title", false, "purchase/PurchasePage.qml", true},
    {"renewal", "renew", true, "purchase/RenewalSheet.qml", true},
    {"support", "support", false, "support/SupportPage.qml", true},
    {"server_status", "status_page", false, "server_status/ServerStatusPage.qml", true},
    {"devices", "devices", false, "devices/DevicesPage.qml", true},
    {"referral", "ref_title", false, "referral/ReferralPage.qml", true},
    {"faq", "faq", false, "faq/FaqPage.qml", true},
    {"other_device", "other_device", false, "other_device/OtherDevicePage.qml", true},
    {"licenses", "doc_licenses", false, "licenses/LicensesPage.qml", false},
};

} // namespace

std::span<const Navigator::Destination> Navigator::destinations() { return kDestinations; }

// A linear scan in table order that compares names exactly, case included, so "Account" finds
// nothing. The pointer it returns points into the static table and stays valid for the program's
// life.
const Navigator::Destination *Navigator::find(const QString &name) {
    for (const Destination &d : kDestinations)
        if (name == QLatin1String(d.name)) return &d;
    return nullptr;
}

QString Navigator::titleKey(const QString &name) const {
    const Destination *d = find(name);
    // An unknown name gives an empty string rather than a fault, and so does fileOf; isSheet and
    // readsAccount give false instead.
    return d ? QString::fromLatin1(d->titleKey) : QString();
}

bool Navigator::isSheet(const QString &name) const {
    const Destination *d = find(name);
    return d && d->sheet;
}

QString Navigator::fileOf(const QString &name) const {
    const Destination *d = find(name);
    return d ? QString::fromLatin1(d->file) : QString();
}

bool Navigator::readsAccount(const QString &name) const {
    const Destination *d = find(name);
    return d && d->readsAccount;
}

void Navigator::open(const QString &name) {
    if (!find(name)) {
        qCWarning(lcUi) << "no page or sheet named" << name;
        return;
    }
    emit openRequested(name);
}

} // namespace velto
