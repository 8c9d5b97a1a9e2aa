/*
 * Drives the top-up page. start loads the account's payment methods, setMethods selects the first
 * method and option and prefills the amount, and pick, pickOption and pickQuickAmount change the
 * choice. pay checks the typed whole-rouble amount against the method's range, then runPay asks
 * the service for a payment page and opens it in the browser. Amounts are kept in kopeks and shown
 * divided by 100. method_ and option_ index into methods_, with option_ at -1 when the method has
 * no options.
 */
#include "ui/topup/topup_controller.h"

#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace velto {

QVariantList TopUpController::methods() const {
    QVariantList list;
    for (const PaymentMethod &m : methods_)
        list << QVariantMap{{QStringLiteral("name"), m.name}, {QStringLiteral("description"), m.description.value_or(QString())}};
    return list;
}

QStringList TopUpController::options() const {
    QStringList names;
    // Options are listed only when there is a real choice: a single option yields an empty list.
    if (method_ < int(methods_.size()) && methods_[method_].options.size() > 1)
        for (const PaymentOption &o : methods_[method_].options) names << o.name;
    return names;
}

QStringList TopUpController::quickAmounts() const {
    QStringList labels;
    if (method_ < int(methods_.size()))
        for (const std::int64_t kopeks : methods_[method_].quickAmounts) labels << QString::number(kopeks / 100) + QStringLiteral(" ₽");
    return labels;
}

void TopUpController::setAmount(const QString &amount) {
    if (amount_ == amount) return;
    amount_ = amount;
    emit amountChanged();
}

void TopUpController::start(qint64 amountKopeks) {
    if (!context()) return;
    // A negative amount means no shortfall is known.
    startDetached(load(amountKopeks >= 0 ? std::optional<std::int64_t>(amountKopeks) : std::nullopt), "top-up methods");
}

Task<> TopUpController::load(std::optional<std::int64_t> amountKopeks) {
    QPointer<TopUpController> self(this);
    AccountClient &account = context()->account();
    std::vector<PaymentMethod> loaded;
    QString refusal;
    auto fetch = [&account, &loaded]() -> Task<> { loaded = co_await account.paymentMethods(); };
    // The refusal's message is kept for the unavailable signal, while the callback itself returns
    // empty text.
    const bool ok = co_await run(QStringLiteral("load"), unreadableRefused(fetch), [&refusal](const ApiException &failure) {
        refusal = failure.message;
        return QString();
    });
    if (!self) co_return;
    if (!ok) {
        emit unavailable(refusal);
        co_return;
    }
    // An empty list is reported as unavailable, so setMethods is never given one from here.
    if (loaded.empty()) {
        emit unavailable(t(u"topup_none"));
        co_return;
    }
    setMethods(std::move(loaded), amountKopeks);
    emit ready();
}

void TopUpController::setMethods(std::vector<PaymentMethod> methods, std::optional<std::int64_t> amountKopeks) {
    methods_ = std::move(methods);
    method_ = 0;
    // -1 marks a method without options; runPay then sends no option id.
    option_ = methods_.empty() || methods_[0].options.empty() ? -1 : 0;
    QString start;
    // Example: a 15050-kopek shortfall with a 10000 minimum gives (15050 + 99) / 100 = 151
    // roubles. With no amount, the first quick amount is used; if there is none, the field is left
    // empty.
    if (!methods_.empty()) {
        const PaymentMethod &first = methods_[0];
        // A missing amount is rounded up to whole roubles: paying it must cover the shortfall.
        if (amountKopeks) start = QString::number((std::max(*amountKopeks, first.minAmountKopeks) + 99) / 100);
        else if (!first.quickAmounts.empty()) start = QString::number(first.quickAmounts.front() / 100);
    }
    setMessage({});
    setAmount(start);
    emit methodsChanged();
    emit choiceChanged();
}

void TopUpController::pick(int index) {
    if (index < 0 || index >= int(methods_.size())) return;
    method_ = index;
    // A new method resets the option to its first one and clears any stale range message.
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
    setAmount(QString::number(methods_[method_].quickAmounts[index] / 100));
}

QString TopUpController::rangeText() const {
    // Called only after pay has checked that method_ is in range.
    const PaymentMethod &m = methods_[method_];
    return t(u"topup_range") + QStringLiteral(" ") + QString::number(m.minAmountKopeks / 100) + QStringLiteral("–") +
           QString::number(m.maxAmountKopeks / 100) + QStringLiteral(" ₽");
}

void TopUpController::pay() {
    if (method_ >= int(methods_.size()) || busy()) return;
    const PaymentMethod &m = methods_[method_];
    bool isNumber = false;
    // Input with kopeks, such as "150.50", does not parse as an integer and fails as not a number.
    const qlonglong roubles = amount_.trimmed().toLongLong(&isNumber);
    // Whole roubles only; a figure whose kopeks overflow is out of any range.
    const bool fits = isNumber && roubles >= 0 && roubles <= std::numeric_limits<std::int64_t>::max() / 100;
    const std::int64_t kopeks = fits ? std::int64_t(roubles) * 100 : 0;
    // A maximum of 0 or less means no upper bound. With a 10000-kopek minimum, entering 99 (9900
    // kopeks) shows the range text.
    if (!fits || kopeks < m.minAmountKopeks || (m.maxAmountKopeks > 0 && kopeks > m.maxAmountKopeks)) {
        setMessage(rangeText());
        return;
    }
    // busy() is checked above, so pressing again while a payment is running is ignored.
    startDetached(runPay(kopeks), "top-up");
}

Task<> TopUpController::runPay(std::int64_t kopeks) {
    QPointer<TopUpController> self(this);
    const PaymentMethod &m = methods_[method_];
    // The method and option ids are copied before any await, because setMethods can replace
    // methods_ while the request waits.
    const QString methodId = m.id;
    const std::optional<QString> optionId = option_ >= 0 ? std::optional<QString>(m.options[option_].id) : std::nullopt;
    AccountClient &account = context()->account();
    const AppContext::UrlOpener opener = context()->openUrl();
    bool opened = false;
    auto request = [&account, kopeks, methodId, optionId, opener, &opened]() -> Task<> {
        const QUrl page = co_await account.topUp(kopeks, methodId, optionId);
        // The browser gets only a secure web page: anything else the service sends is refused.
        if (!page.isValid() || page.scheme() != QStringLiteral("https") || page.host().isEmpty())
            throw ApiException(0, QStringLiteral("Сервер прислал неверный адрес страницы оплаты"));
        opened = opener(page);
        if (!opened) throw ApiException(0, QStringLiteral("Не удалось открыть страницу оплаты в браузере"));
    };
    // paid is emitted only when run reports success, the controller still exists and the page was
    // actually opened.
    if (co_await run(QStringLiteral("pay"), request, [](const ApiException &failure) { return failure.message; }) && self && opened)
        emit paid();
}

} // namespace velto
