/*
 * Loads the tariffs, keeps the user's choice of tariff, period, devices and whitelist gigabytes,
 * and asks the service for a quote after each change. reload starts load, which replaces the list
 * and picks a tariff. pickTariff, pickPeriod and step change the choice and call requote. runQuote
 * applies only the answer to the newest request, counted by quoteSeq_. The price getters use the
 * quote when there is one, else the period's own price. buy runs under the "buy" busy flag and
 * ends in purchased, topUpNeeded or the failure text.
 */
#include "ui/purchase/purchase_controller.h"

#include "format/format.h"
#include "ui/purchase/period_label.h"
#include "ui/purchase/shortfall.h"

#include <QUuid>
#include <QVariantMap>

#include <algorithm>

namespace velto {

void PurchaseController::contextSet() { reload(); }

void PurchaseController::reload() {
    // A reload while one is still loading is dropped, not queued.
    if (!context() || loading_) return;
    loading_ = true;
    phase_ = Phase::Loading;
    // A quote still out belongs to the list being replaced.
    ++quoteSeq_;
    emit choiceChanged();
    startDetached(load(), "tariffs");
}

Task<> PurchaseController::load() {
    QPointer<PurchaseController> self(this);
    AccountClient &account = context()->account();
    std::vector<Tariff> loaded;
    std::optional<QString> failure;
    // fetch is awaited within this coroutine, so the account and list it captures by reference
    // outlive it.
    const auto fetch = unreadableRefused([&account, &loaded]() -> Task<> { loaded = co_await account.tariffs(); });
    try {
        co_await fetch();
    } catch (const ApiException &refusal) {
        // unreadableRefused has already turned every other failure into a refusal, so catching
        // ApiException alone is enough here.
        if (self) failure = codeTexts({})(refusal);
    }
    if (!self) co_return;
    loading_ = false;
    loadFailure_ = failure.value_or(QString());
    tariffs_ = std::move(loaded);
    // Cleared before a tariff is picked, so when the list failed or is empty, tariff() and
    // period() stay null.
    tariff_ = period_ = -1;
    quote_.reset();
    phase_ = failure ? Phase::Failed : tariffs_.empty() ? Phase::Empty : Phase::Ready;
    if (phase_ == Phase::Ready) {
        // The recommended tariff first, else the first; its first period.
        const auto highlighted =
            std::find_if(tariffs_.begin(), tariffs_.end(), [](const Tariff &t) { return t.highlighted; });
        // pickTariff itself emits and starts the first quote; the emit that follows covers the
        // Failed and Empty cases.
        pickTariff(highlighted == tariffs_.end() ? 0 : int(highlighted - tariffs_.begin()));
    }
    emit choiceChanged();
}

const Tariff *PurchaseController::tariff() const { return tariff_ >= 0 ? &tariffs_[std::size_t(tariff_)] : nullptr; }

const TariffPeriod *PurchaseController::period() const {
    return tariff() && period_ >= 0 ? &tariff()->periods[std::size_t(period_)] : nullptr;
}

QVariantList PurchaseController::tariffs() const {
    QVariantList list;
    const S strings = S::of(state() ? state()->language() : QString());
    for (std::size_t i = 0; i < tariffs_.size(); ++i) {
        const Tariff &item = tariffs_[i];
        QStringList parts;
        if (item.deviceLimit >= 1) parts << QString::number(item.deviceLimit) + QStringLiteral(" ") + t(u"devices_n");
        if (!item.trafficLimitLabel.isEmpty()) parts << format::trafficLabel(item.trafficLimitLabel, strings);
        if (!item.description.isEmpty()) parts << item.description;
        list << QVariantMap{{QStringLiteral("name"), item.name},
                            {QStringLiteral("subtitle"), parts.join(QStringLiteral(" · "))},
                            {QStringLiteral("selected"), int(i) == tariff_}};
    }
    return list;
}

QVariantList PurchaseController::periods() const {
    QVariantList list;
    if (!tariff()) return list;
    const S strings = S::of(state() ? state()->language() : QString());
    for (std::size_t i = 0; i < tariff()->periods.size(); ++i) {
        const TariffPeriod &p = tariff()->periods[i];
        list << QVariantMap{{QStringLiteral("label"), periodLabel(strings, p.days) + QStringLiteral(" — ") +
                                                          format::wholeRoubles(p.priceKopeks) + QStringLiteral(" ₽")},
                            {QStringLiteral("selected"), int(i) == period_}};
    }
    return list;
}

QString PurchaseController::monthlyText() const {
    const TariffPeriod *p = period();
    // Shown only for periods longer than 31 days that carry a per-month price: a 30-day period
    // shows nothing, a 90-day one shows its monthly price.
    if (!p || !p->pricePerMonthKopeks || p->days <= 31) return {};
    return format::wholeRoubles(*p->pricePerMonthKopeks) + QStringLiteral(" ₽ ") + t(u"per_month");
}

// Without a quote this is 0. With one, it is the user's stepped count, else the quote's own limit.
int PurchaseController::devices() const { return quote_ ? int(devices_.value_or(quote_->deviceLimit)) : 0; }

QString PurchaseController::whitelistText() const {
    if (!whitelistShown()) return {};
    return t(u"gigabytes_n")
               .replace(QStringLiteral("{amount}"), QString::number(quote_->wlBaseGb + wlGb_.value_or(0))) +
           QStringLiteral(" ") + t(u"pkg_wl_total");
}

std::int64_t PurchaseController::priceKopeks() const {
    if (quote_) return quote_->priceKopeks;
    return period() ? period()->priceKopeks : 0;
}

QString PurchaseController::priceText() const { return format::wholeRoubles(priceKopeks()) + QStringLiteral(" ₽"); }

QString PurchaseController::balanceText() const {
    return t(u"balance") + QStringLiteral(": ") + format::wholeRoubles(balanceKopeks(state())) + QStringLiteral(" ₽");
}

QString PurchaseController::buttonText() const {
    // Pay when the balance covers the price, else top up. For example, a balance of 50000 kopeks
    // against a price of 49900 gives "buy_pay". Without a period the button always reads
    // "buy_topup".
    return period() && balanceKopeks(state()) >= priceKopeks() ? t(u"buy_pay") : t(u"buy_topup");
}

void PurchaseController::pickTariff(int index) {
    if (index < 0 || index >= int(tariffs_.size())) return;
    tariff_ = index;
    // A tariff with no periods leaves period_ at -1, so requote asks for nothing and buy is
    // refused.
    period_ = tariffs_[std::size_t(index)].periods.empty() ? -1 : 0;
    devices_.reset();
    wlGb_.reset();
    // Changing the tariff resets the device and whitelist choices and clears any old failure text.
    setMessage({});
    emit choiceChanged();
    requote();
}

void PurchaseController::pickPeriod(int index) {
    if (!tariff() || index < 0 || index >= int(tariff()->periods.size())) return;
    period_ = index;
    emit choiceChanged();
    requote();
}

void PurchaseController::step(int devices, int whitelist) {
    if (!quote_) return;
    // A quote whose least is above its most offers no choice (and std::clamp may not be asked).
    const auto stepped = [](std::int64_t value, std::int64_t by, std::int64_t least, std::int64_t most) {
        // With devices from 1 to 5, stepped(3, +1) gives 4 and stepped(5, +1) stays 5. If the
        // least is 6 and the most is 5, the value is kept as it is.
        return least <= most ? std::clamp(value + by, least, most) : value;
    };
    if (devices != 0)
        devices_ = stepped(devices_.value_or(quote_->deviceLimit), devices, quote_->deviceMin, quote_->deviceMax);
    // The whitelist moves in the quote's steps: one step of 50 GB from 0 gives 50, capped at
    // wlMaxExtraGb.
    if (whitelist != 0) wlGb_ = stepped(wlGb_.value_or(0), whitelist * quote_->wlStepGb, 0, quote_->wlMaxExtraGb);
    emit choiceChanged();
    requote();
}

void PurchaseController::requote() {
    if (!tariff() || !period()) return;
    // Every change asks at once; only the answer to the newest question counts.
    startDetached(runQuote(++quoteSeq_, tariff()->id, period()->days, devices_, wlGb_), "tariff quote");
}

Task<> PurchaseController::runQuote(int seq, std::int64_t tariffId, std::int64_t days,
                                    std::optional<std::int64_t> devices, std::optional<std::int64_t> whitelist) {
    QPointer<PurchaseController> self(this);
    AccountClient &account = context()->account();
    std::optional<TariffQuote> answer;
    try {
        answer = co_await account.tariffQuote(tariffId, days, devices, whitelist);
    } catch (const std::exception &) {
        // Refused or unreadable: the period's own price stands.
        answer.reset();
    }
    // A stale or orphaned answer is dropped even if it succeeded.
    if (!self || seq != quoteSeq_) co_return;
    // A failed quote clears quote_. The price then falls back to the period's own, and devices()
    // shows 0.
    quote_ = answer;
    if (quote_) {
        // The service's echo of the request is the state.
        devices_ = quote_->deviceLimit;
        wlGb_ = quote_->wlPackageGb;
    }
    emit choiceChanged();
}

// A new identifier on each call, so every purchase attempt is a separate checkout.
QString PurchaseController::checkoutId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

void PurchaseController::buy() {
    if (!tariff() || !period() || busy()) return;
    startDetached(runBuy(), "purchase");
}

Task<> PurchaseController::runBuy() {
    QPointer<PurchaseController> self(this);
    AppState *s = state();
    AccountClient &account = context()->account();
    const std::int64_t tariffId = tariff()->id, days = period()->days;
    // Without a quote the packages are the tariff's own: nothing is asked for.
    const std::optional<std::int64_t> devices = quote_ ? devices_ : std::nullopt;
    const std::optional<std::int64_t> whitelist = quote_ ? wlGb_ : std::nullopt;
    std::optional<std::int64_t> missing;
    // Only the notice needs the controller to still exist. The state is refreshed after a success,
    // with its pointer taken before the await.
    auto purchase = [&account, s, self, tariffId, days, devices, whitelist]() -> Task<> {
        co_await account.purchaseTariff(checkoutId(), tariffId, days, devices, whitelist);
        if (self) emit self->notice(self->t(u"buy_ok"));
        co_await s->refresh();
    };
    // A shortfall is recorded in missing and leaves the message line empty, so the top-up request
    // replaces an error text.
    auto describe = [this, &missing](const ApiException &failure) {
        missing = missingAmount(failure);
        return missing ? QString() : textOf(failure);
    };
    const bool bought = co_await run(QStringLiteral("buy"), purchase, describe);
    if (!self) co_return;
    // A shortfall asks for a top-up of the missing amount. Any other failure has already become
    // the message line through describe.
    if (bought)
        emit purchased();
    else if (missing)
        emit topUpNeeded(*missing, t(u"buy_after_topup"));
}

} // namespace velto
