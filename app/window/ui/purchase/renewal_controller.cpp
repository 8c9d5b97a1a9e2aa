/*
 * Turns the service's renewal offers into rows for the sheet, keeps which offer is picked, and
 * pays for it from the balance. start() runs load(), which passes the offers to setOptions() and
 * ends in ready(), noOffers() or unavailable(); pay() runs runPay() for the picked offer's period.
 * A refusal that names a missing amount becomes topUpNeeded() instead of a warning. pick_ indexes
 * options_ and is -1 exactly while there are no options.
 */
#include "ui/purchase/renewal_controller.h"

#include "format/format.h"
#include "ui/purchase/period_label.h"
#include "ui/purchase/shortfall.h"

#include <QVariantMap>

#include <algorithm>

namespace velto {

QString RenewalController::rub(std::int64_t kopeks) { return format::roublesFromKopeks(kopeks); }

QVariantList RenewalController::options() const {
    const S strings = S::of(state() ? state()->language() : QString());
    QVariantList list;
    for (std::size_t i = 0; i < options_.size(); ++i) {
        const RenewalOption &o = options_[i];
        // The discount shows only from 1 percent: 15 gives "−15 %", 0 gives an empty string. The
        // original price is empty when the offer has none, and `picked` compares the row's index
        // with pick_.
        list << QVariantMap{{QStringLiteral("period"), periodLabel(strings, o.periodDays)},
                            {QStringLiteral("discount"),
                             o.discountPercent >= 1 ? QStringLiteral("−%1 %").arg(o.discountPercent) : QString()},
                            {QStringLiteral("price"), rub(o.priceKopeks) + QStringLiteral(" ₽")},
                            {QStringLiteral("originalPrice"),
                             o.originalPriceKopeks ? rub(*o.originalPriceKopeks) + QStringLiteral(" ₽") : QString()},
                            {QStringLiteral("picked"), int(i) == pick_}};
    }
    return list;
}

QString RenewalController::balanceText() const {
    return t(u"balance") + QStringLiteral(": ") + rub(balanceKopeks(state())) + QStringLiteral(" ₽");
}

QString RenewalController::buttonText() const {
    // Covered when the balance reaches the price: a balance of 100000 kopeks against a price of
    // 99000 gives the pay label. With no pick the label is always the top-up one.
    const bool covered = pick_ >= 0 && balanceKopeks(state()) >= options_[std::size_t(pick_)].priceKopeks;
    return t(covered ? u"renew_pay" : u"renew_topup");
}

void RenewalController::start() {
    // Without a context nothing starts and no signal follows.
    if (context()) startDetached(load(), "renewal offers");
}

Task<> RenewalController::load() {
    // Every use of this after an await is guarded by this pointer, which empties if the controller
    // is destroyed meanwhile.
    QPointer<RenewalController> self(this);
    AccountClient &account = context()->account();
    std::vector<RenewalOption> loaded;
    auto fetch = [&account, &loaded]() -> Task<> { loaded = co_await account.renewalOptions(); };
    // The "load" key keeps busy() true while the offers are asked for; a failure's text becomes
    // the notice.
    const bool loadedOk = co_await runNoticed(QStringLiteral("load"), unreadableRefused(fetch),
                                              [this](const ApiException &failure) { return textOf(failure); });
    if (!self) co_return;
    // The notice already says why; unavailable() only tells the view there is no sheet.
    if (!loadedOk) {
        emit unavailable();
        co_return;
    }
    if (loaded.empty()) {
        emit noOffers();
        co_return;
    }
    setOptions(std::move(loaded));
    emit ready();
}

void RenewalController::setOptions(std::vector<RenewalOption> options) {
    options_ = std::move(options);
    const auto highlighted =
        std::find_if(options_.begin(), options_.end(), [](const RenewalOption &o) { return o.highlighted; });
    // The first highlighted offer is preselected, else the first offer: for [a, b highlighted, c
    // highlighted] pick_ becomes 1.
    pick_ = options_.empty() ? -1 : highlighted == options_.end() ? 0 : int(highlighted - options_.begin());
    setMessage({});
    emit choiceChanged();
}

void RenewalController::pick(int index) {
    // An index out of range leaves the pick as it is and emits nothing.
    if (index < 0 || index >= int(options_.size())) return;
    pick_ = index;
    emit choiceChanged();
}

void RenewalController::pay() {
    // No second payment starts while a renewal or the loading is running.
    if (pick_ < 0 || busy()) return;
    // The period is passed by value, so a later setOptions() does not change the running payment.
    startDetached(runPay(options_[std::size_t(pick_)].periodDays), "renewal");
}

Task<> RenewalController::runPay(std::int64_t days) {
    QPointer<RenewalController> self(this);
    AppState *s = state();
    AccountClient &account = context()->account();
    std::optional<QDateTime> until;
    std::optional<std::int64_t> missing;
    // Busy until the account is refreshed: the sheet closes over the new end date.
    auto renew = [&account, s, days, &until]() -> Task<> {
        until = co_await account.renew(days);
        co_await s->refresh();
    };
    // A refusal with a missing amount is recorded here and yields no text; the top-up signal below
    // reports it instead.
    auto describe = [this, &missing](const ApiException &failure) {
        missing = missingAmount(failure);
        return missing ? QString() : textOf(failure);
    };
    const bool renewed = co_await run(QStringLiteral("renew"), renew, describe);
    if (!self) co_return;
    // Checked before `renewed`, since that refusal is also a failure but leads to the top-up flow.
    if (missing) {
        emit topUpNeeded(*missing, t(u"renew_after_topup"));
        co_return;
    }
    if (!renewed) co_return;
    // The answer may carry no end date; then the plain success text is shown.
    emit notice(until ? t(u"renew_ok_until") + QStringLiteral(" ") + format::date(*until) : t(u"renew_ok"));
    emit this->renewed();
}

} // namespace velto
