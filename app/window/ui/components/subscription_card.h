#pragma once

#include "ui/state_view.h"
#include "theme/tone.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velto {

// The subscription card: its title, the time left or the freeze, the warning when it ends
// soon, and the one button that fits (trial, renew, get a subscription).
class SubscriptionCardModel : public StateView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    Q_PROPERTY(bool endsSoon READ endsSoon NOTIFY changed)
    Q_PROPERTY(velto::tone::Tone borderTone READ borderTone NOTIFY changed)
    Q_PROPERTY(Action action READ action NOTIFY changed)
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)

public:
    enum class Action { Trial, RenewFilled, RenewTonal, GetSub };
    Q_ENUM(Action)

    using StateView::StateView;

    QString title() const;
    QString line() const;
    bool endsSoon() const;
    Tone borderTone() const;
    Action action() const;
    QString actionText() const;

    Q_INVOKABLE void activateTrial();

private:
    bool active() const;
    bool frozen() const;
    bool trialOffered() const;
};

} // namespace velto
