#pragma once

#include "api/billing.h"
#include "ui/page_controller.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace velto {

// The balance top-up: loads the payment methods, then the sheet's choice of method, variant and
// amount (roubles, kopeks after a point or comma), and the payment page opened in the browser. The warning line is the
// message. Opened by the account page, and with the missing amount by purchase and renewal.
class TopUpController : public PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList methods READ methods NOTIFY methodsChanged)
    Q_PROPERTY(int method READ method NOTIFY choiceChanged)
    Q_PROPERTY(QStringList options READ options NOTIFY choiceChanged)
    Q_PROPERTY(int option READ option NOTIFY choiceChanged)
    Q_PROPERTY(QStringList quickAmounts READ quickAmounts NOTIFY choiceChanged)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY amountChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using PageController::PageController;

    // Each method as {name, description}.
    QVariantList methods() const;
    int method() const { return method_; }
    // The variants' names, shown only when there is a choice (more than one).
    QStringList options() const;
    int option() const { return option_; }
    QStringList quickAmounts() const;
    QString amount() const { return amount_; }
    void setAmount(const QString &amount);
    bool busy() const { return isBusy(QStringLiteral("pay")) || isBusy(QStringLiteral("load")); }

    // Loads the methods; `amountKopeks` below 0 means none given. Ends in ready() or unavailable().
    Q_INVOKABLE void start(qint64 amountKopeks);
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void pickOption(int index);
    Q_INVOKABLE void pickQuickAmount(int index);
    Q_INVOKABLE void pay();
    // The user closed the sheet: a payment page still being asked for opens, without a notice.
    Q_INVOKABLE void dismiss();

    // For tests and the flow: the methods as loaded, and the amount the sheet starts with.
    void setMethods(std::vector<PaymentMethod> methods, std::optional<std::int64_t> amountKopeks);

signals:
    void methodsChanged();
    void choiceChanged();
    void amountChanged();
    // The methods are in: the sheet opens.
    void ready();
    // No sheet: the methods could not be loaded or there are none; the text says why.
    void unavailable(const QString &text);
    // The payment page was opened: the sheet closes with success.
    void paid();

private:
    Task<> load(std::optional<std::int64_t> amountKopeks);
    Task<> runPay(std::int64_t kopeks);
    QString rangeText() const;
    // Whole roubles: up from kopeks; the most a method takes, down (no limit: the largest).
    static std::int64_t roundedUp(std::int64_t kopeks);
    static std::int64_t most(const PaymentMethod &method);
    // The field's figure in kopeks; absent when it is none.
    static std::optional<std::int64_t> kopeksOf(const QString &amount);

    std::vector<PaymentMethod> methods_;
    int method_ = 0;
    int option_ = -1;
    QString amount_;
    // Counts the sheet's openings and dismissals: a payment answers only the opening it was made in.
    int opening_ = 0;
};

} // namespace velto
