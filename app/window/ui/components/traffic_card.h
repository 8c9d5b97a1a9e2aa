#pragma once

#include "async/task.h"
#include "ui/state_view.h"
#include "theme/tone.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velto {

// The traffic used of the plan's limit, coloured as the limit nears, and its recount.
class TrafficCardModel : public StateView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool unlimited READ unlimited NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString usageText READ usageText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(velto::tone::Tone tone READ tone NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(velto::tone::Tone remainingTone READ remainingTone NOTIFY changed)

public:
    using StateView::StateView;

    // For an active subscription whose figures can be shown.
    bool shown() const;
    bool unlimited() const;
    bool loading() const;
    QString usageText() const;
    double progress() const;
    QString progressValue() const;
    // Normal below 80 %, warning from 80 %, danger from 90 %.
    Tone tone() const;
    QString remainingText() const;
    Tone remainingTone() const;

    Q_INVOKABLE void refresh();
    Task<> runRefresh();

signals:
    // A short message for the snack bar.
    void notice(const QString &text);

private:
    QString gb(double amount) const;
};

} // namespace velto
