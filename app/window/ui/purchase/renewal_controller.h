#pragma once

#include "api/billing.h"
#include "ui/page_controller.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velto {

// Renewal: the service's offers for the current subscription in a sheet, paid from the balance.
// No offers at all lead to the purchase page; a short balance to the top-up for the missing
// amount. The warning line is the message.
class RenewalController : public PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList options READ options NOTIFY choiceChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY choiceChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY choiceChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using PageController::PageController;

    // Each offer as {period, discount, price, originalPrice, picked}.
    QVariantList options() const;
    QString balanceText() const;
    QString buttonText() const;
    bool busy() const { return isBusy(QStringLiteral("renew")) || isBusy(QStringLiteral("load")); }

    // Loads the offers: ends in ready(), noOffers() or a notice of the failure.
    Q_INVOKABLE void start();
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void pay();

    void setOptions(std::vector<RenewalOption> options);
    // Kopeks with the kopeks only when there are any: 150000 gives "1500", 19990 "199.90".
    static QString rub(std::int64_t kopeks);

signals:
    void choiceChanged();
    void ready();
    void noOffers();
    // The offers could not be loaded (the notice says why): there is no sheet to show.
    void unavailable();
    // Renewed and refreshed: the sheet closes; the notice says until when.
    void renewed();
    void topUpNeeded(qint64 amountKopeks, const QString &afterText);

private:
    Task<> load();
    Task<> runPay(std::int64_t days);

    std::vector<RenewalOption> options_;
    int pick_ = -1;
};

} // namespace velto
