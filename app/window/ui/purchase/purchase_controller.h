#pragma once

#include "api/billing.h"
#include "ui/page_controller.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace velto {

// The tariff purchase page: the tariffs (loaded on opening and again on request), the chosen
// tariff, period and packages, the live quote, and the purchase paid from the balance. The
// warning line is the message.
class PurchaseController : public PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Phase phase READ phase NOTIFY choiceChanged)
    Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY choiceChanged)
    Q_PROPERTY(QVariantList tariffs READ tariffs NOTIFY choiceChanged)
    Q_PROPERTY(QVariantList periods READ periods NOTIFY choiceChanged)
    Q_PROPERTY(QString monthlyText READ monthlyText NOTIFY choiceChanged)
    Q_PROPERTY(bool devicesShown READ devicesShown NOTIFY choiceChanged)
    Q_PROPERTY(int devices READ devices NOTIFY choiceChanged)
    Q_PROPERTY(bool devicesDown READ devicesDown NOTIFY choiceChanged)
    Q_PROPERTY(bool devicesUp READ devicesUp NOTIFY choiceChanged)
    Q_PROPERTY(bool whitelistShown READ whitelistShown NOTIFY choiceChanged)
    Q_PROPERTY(QString whitelistText READ whitelistText NOTIFY choiceChanged)
    Q_PROPERTY(bool whitelistDown READ whitelistDown NOTIFY choiceChanged)
    Q_PROPERTY(bool whitelistUp READ whitelistUp NOTIFY choiceChanged)
    Q_PROPERTY(QString priceText READ priceText NOTIFY choiceChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY choiceChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY choiceChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    enum class Phase { Loading, Failed, Empty, Ready };
    Q_ENUM(Phase)

    using PageController::PageController;

    Phase phase() const { return phase_; }
    QString loadFailure() const { return loadFailure_; }
    // Each tariff as {name, subtitle, selected}.
    QVariantList tariffs() const;
    // Each period of the chosen tariff as {label, selected}.
    QVariantList periods() const;
    QString monthlyText() const;
    bool devicesShown() const { return quote_ && quote_->devicesSelectable; }
    int devices() const;
    bool devicesDown() const { return devicesRange() && quote_->deviceMin < devices(); }
    bool devicesUp() const { return devicesRange() && devices() < quote_->deviceMax; }
    bool whitelistShown() const { return quote_ && quote_->wlEnabled; }
    QString whitelistText() const;
    bool whitelistDown() const { return whitelistShown() && quote_->wlMaxExtraGb >= 0 && wlGb_.value_or(0) >= 1; }
    bool whitelistUp() const { return whitelistShown() && wlGb_.value_or(0) < quote_->wlMaxExtraGb; }
    std::int64_t priceKopeks() const;
    QString priceText() const;
    QString balanceText() const;
    QString buttonText() const;
    bool busy() const { return isBusy(QStringLiteral("buy")); }

    // Asks for the tariffs again, unless they are being asked for.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void pickTariff(int index);
    Q_INVOKABLE void pickPeriod(int index);
    // Steps the device count or the extra white-list package by -1, 0 or +1.
    Q_INVOKABLE void step(int devices, int whitelist);
    Q_INVOKABLE void buy();

    // A fresh checkout id: a random version 4 UUID, so that a repeated request is one purchase.
    static QString checkoutId();

signals:
    void choiceChanged();
    // The balance is short by this much: the top-up flow opens for it.
    void topUpNeeded(qint64 amountKopeks, const QString &afterText);
    // Bought and refreshed: the page closes.
    void purchased();

protected:
    void contextSet() override;

private:
    Task<> load();
    void requote();
    Task<> runQuote(int seq, std::int64_t tariffId, std::int64_t days, std::optional<std::int64_t> devices,
                    std::optional<std::int64_t> whitelist);
    Task<> runBuy();
    const Tariff *tariff() const;
    // Shown, with a least count not above the most.
    bool devicesRange() const { return devicesShown() && quote_->deviceMin <= quote_->deviceMax; }
    const TariffPeriod *period() const;

    Phase phase_ = Phase::Loading;
    bool loading_ = false;
    QString loadFailure_;
    std::vector<Tariff> tariffs_;
    int tariff_ = -1;
    int period_ = -1;
    std::optional<TariffQuote> quote_;
    std::optional<std::int64_t> devices_;
    std::optional<std::int64_t> wlGb_;
    int quoteSeq_ = 0;
};

} // namespace velto
