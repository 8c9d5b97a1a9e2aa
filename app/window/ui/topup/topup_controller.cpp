/*
 * Drives the top-up sheet. start() fetches the payment methods through the account client, and
 * setMethods selects the first method, its first variant and a starting amount. The pick methods
 * then change the method, variant and amount as the user taps. pay() checks the typed amount in
 * kopeks against the method's bounds and then runs runPay, which asks the service for a payment
 * page and passes an https URL to the app's URL opener. The counter opening_ ties each payment to
 * the sheet opening it was made in, so a payment that finishes after dismiss() or after a later
 * load emits no paid().
 */
#include "ui/topup/topup_controller.h"

#include "format/format.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace velto {

QVariantList TopUpController::methods() const {
    QVariantList list;
    for (const PaymentMethod &m : methods_)
        list << QVariantMap{{QStringLiteral("name"), m.name},
                            {QStringLiteral("description"), m.description.value_or(QString())}};
    return list;
}

QStringList TopUpController::options() const {
    QStringList names;
    // The list stays empty for a method with a single variant, and while method_ is past the list,
    // for example before anything is loaded.
    if (method_ < int(methods_.size()) && methods_[method_].options.size() > 1)
        for (const PaymentOption &o : methods_[method_].options) names << o.name;
    return names;
}

QStringList TopUpController::quickAmounts() const {
    QStringList labels;
    if (method_ < int(methods_.size()))
        for (const std::int64_t kopeks : methods_[method_].quickAmounts)
            labels << format::roublesFromKopeks(kopeks) + QStringLiteral(" ₽");
    return labels;
}

void TopUpController::setAmount(const QString &amount) {
    // Unchanged text emits nothing, so a binding that writes back the same value cannot loop.
    if (amount_ == amount) return;
    amount_ = amount;
    emit amountChanged();
}

void TopUpController::start(qint64 amountKopeks) {
    // A second tap while the methods are asked for changes nothing: the first answer opens the sheet.
    if (!context() || isBusy(QStringLiteral("load"))) return;
    startDetached(load(amountKopeks >= 0 ? std::optional<std::int64_t>(amountKopeks) : std::nullopt), "top-up methods");
}

Task<> TopUpController::load(std::optional<std::int64_t> amountKopeks) {
    // The controller can be destroyed while the coroutine waits, so the guarded pointer is checked
    // after the await before any member is touched.
    QPointer<TopUpController> self(this);
    AccountClient &account = context()->account();
    std::vector<PaymentMethod> loaded;
    QString refusal;
    // The lambda writes into loaded by reference, and loaded lives in this coroutine's frame until
    // run() returns.
    auto fetch = [&account, &loaded]() -> Task<> { loaded = co_await account.paymentMethods(); };
    const bool ok =
        co_await run(QStringLiteral("load"), unreadableRefused(fetch), [this, &refusal](const ApiException &failure) {
            refusal = textOf(failure);
            return QString();
        });
    if (!self) co_return;
    if (!ok) {
        emit unavailable(refusal);
        co_return;
    }
    // A call that succeeds but returns no methods also ends without a sheet.
    if (loaded.empty()) {
        emit unavailable(t(u"topup_none"));
        co_return;
    }
    setMethods(std::move(loaded), amountKopeks);
    // Advancing the counter starts a new opening, so a payment still pending from an earlier sheet
    // will not emit paid().
    ++opening_;
    emit ready();
}

void TopUpController::setMethods(std::vector<PaymentMethod> methods, std::optional<std::int64_t> amountKopeks) {
    methods_ = std::move(methods);
    method_ = 0;
    // option_ is -1 when the method has no variants, and runPay then sends no option id.
    option_ = methods_.empty() || methods_[0].options.empty() ? -1 : 0;
    QString start;
    if (!methods_.empty()) {
        // Example: with a shortfall of 12 345 kopeks, a minimum of 10 000 and a maximum of 500
        // 000, max gives 12 345, rounding up gives 124 and the cap 5 000 leaves 124. With no
        // amount, the first quick amount is shown; with no quick amounts either, the field is
        // empty.
        const PaymentMethod &first = methods_[0];
        // A missing amount is rounded up to whole roubles, so that paying it covers the
        // shortfall, but not past what the method takes.
        if (amountKopeks)
            start = QString::number(std::min(roundedUp(std::max(*amountKopeks, first.minAmountKopeks)), most(first)));
        else if (!first.quickAmounts.empty())
            start = format::roublesFromKopeks(first.quickAmounts.front());
    }
    setMessage({});
    setAmount(start);
    emit methodsChanged();
    emit choiceChanged();
}

// This only advances the counter. A payment in flight still opens its page, but runPay's check
// against opening_ then fails.
void TopUpController::dismiss() { ++opening_; }

// Integer division truncates, so any leftover kopeks add a rouble: 12 301 gives 124 and 12 300
// gives 123.
std::int64_t TopUpController::roundedUp(std::int64_t kopeks) { return kopeks / 100 + (kopeks % 100 > 0 ? 1 : 0); }

std::int64_t TopUpController::most(const PaymentMethod &method) {
    // A maximum of 0 or less means no limit, so the cap becomes the largest int64 and min() never
    // lowers the amount. A maximum of 500 000 kopeks gives 5 000.
    return method.maxAmountKopeks > 0 ? method.maxAmountKopeks / 100 : std::numeric_limits<std::int64_t>::max();
}

std::optional<std::int64_t> TopUpController::kopeksOf(const QString &amount) {
    // Roubles with up to two decimals, after a point or the Russian comma.
    static const QRegularExpression figure(QStringLiteral("^([0-9]{1,16})(?:[.,]([0-9]{1,2}))?$"));
    const QRegularExpressionMatch match = figure.match(amount.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const QString fraction = match.captured(2);
    // A single decimal digit means tenths: "12,5" gives 1 250 kopeks, "12.05" gives 1 205 and "12"
    // gives 1 200. At most 16 whole digits keeps the product within int64.
    const std::int64_t kopeks = fraction.isEmpty() ? 0 : fraction.toLongLong() * (fraction.size() == 1 ? 10 : 1);
    return match.captured(1).toLongLong() * 100 + kopeks;
}

void TopUpController::pick(int index) {
    if (index < 0 || index >= int(methods_.size())) return;
    method_ = index;
    // A new method resets the variant to its first one and clears the warning, since the old range
    // no longer applies.
    option_ = methods_[index].options.empty() ? -1 : 0;
    setMessage({});
    emit choiceChanged();
}

void TopUpController::pickOption(int index) {
    if (method_ >= int(methods_.size()) || index < 0 || index >= int(methods_[method_].options.size())) return;
    option_ = index;
    emit choiceChanged();
}

void TopUpController::pickQuickAmount(int index) {
    if (method_ >= int(methods_.size()) || index < 0 || index >= int(methods_[method_].quickAmounts.size())) return;
    setAmount(format::roublesFromKopeks(methods_[method_].quickAmounts[index]));
}

QString TopUpController::rangeText() const {
    // This is reached only from pay(), after method_ has been checked against the list.
    const PaymentMethod &m = methods_[method_];
    // Every whole figure between the two is taken.
    return t(u"topup_range") + QStringLiteral(" ") + QString::number(roundedUp(m.minAmountKopeks)) +
           QStringLiteral("–") + QString::number(m.maxAmountKopeks / 100) + QStringLiteral(" ₽");
}

void TopUpController::pay() {
    if (method_ >= int(methods_.size()) || busy()) return;
    const PaymentMethod &m = methods_[method_];
    const std::optional<std::int64_t> kopeks = kopeksOf(amount_);
    // The bounds are compared in kopeks and both are included; a maximum of 0 or less has no upper
    // bound. Text that does not parse, too little and too much all show the range line instead of
    // paying.
    if (!kopeks || *kopeks < m.minAmountKopeks || (m.maxAmountKopeks > 0 && *kopeks > m.maxAmountKopeks)) {
        setMessage(rangeText());
        return;
    }
    startDetached(runPay(*kopeks), "top-up");
}

Task<> TopUpController::runPay(std::int64_t kopeks) {
    QPointer<TopUpController> self(this);
    const PaymentMethod &m = methods_[method_];
    // The method id, option id, opener and error texts are copied before the first await, so a
    // later pick or reload cannot change what is sent.
    const QString methodId = m.id;
    const std::optional<QString> optionId = option_ >= 0 ? std::optional<QString>(m.options[option_].id) : std::nullopt;
    AccountClient &account = context()->account();
    const AppContext::UrlOpener opener = context()->openUrl();
    const QString badPage = t(u"topup_bad_page"), noBrowser = t(u"topup_no_browser");
    // This is the opening the payment belongs to, compared with opening_ when the request ends.
    const int opening = opening_;
    bool opened = false;
    auto request = [&account, kopeks, methodId, optionId, opener, badPage, noBrowser, &opened]() -> Task<> {
        const QUrl page = co_await account.topUp(kopeks, methodId, optionId);
        // The browser gets only a secure web page: anything else the service sends is refused.
        if (!page.isValid() || page.scheme() != QStringLiteral("https") || page.host().isEmpty())
            throw ApiException(0, badPage);
        // opened records whether the opener took the URL. A refusal becomes an ApiException
        // carrying the translated no-browser text.
        opened = opener(page);
        if (!opened) throw ApiException(0, noBrowser);
    };
    const bool sent =
        co_await run(QStringLiteral("pay"), request, [this](const ApiException &failure) { return textOf(failure); });
    // A sheet the user dismissed meanwhile has no closing notice to give.
    if (sent && self && opened && opening == opening_) emit paid();
}

} // namespace velto
