#pragma once

#include "ui/state_view.h"
#include "theme/tone.h"

#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace velto {

// The home tab's top: the connect button, the status line and clock, the probe line, the
// current location and the messages under it.
class ConnectionHero : public StateView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(velto::tone::Tone statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(QString modeText READ modeText NOTIFY changed)
    Q_PROPERTY(velto::tone::Tone modeTone READ modeTone NOTIFY changed)
    Q_PROPERTY(bool showClock READ showClock NOTIFY changed)
    Q_PROPERTY(QString clockText READ clockText NOTIFY clockChanged)
    Q_PROPERTY(QString probeText READ probeText NOTIFY changed)
    Q_PROPERTY(velto::tone::Tone probeTone READ probeTone NOTIFY changed)
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY changed)
    Q_PROPERTY(bool showCheck READ showCheck NOTIFY changed)
    Q_PROPERTY(bool hasLocation READ hasLocation NOTIFY changed)
    Q_PROPERTY(QString locationName READ locationName NOTIFY changed)
    Q_PROPERTY(QString locationFlag READ locationFlag NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool internetBlocked READ internetBlocked NOTIFY changed)
    Q_PROPERTY(QString blockedText READ blockedText NOTIFY changed)

public:
    explicit ConnectionHero(QObject *parent = nullptr);

    // Elapsed seconds as hours (not wrapped at 24), minutes and seconds: 27:05:09.
    static QString clockText(qint64 seconds);

    bool connected() const;
    bool busy() const;
    QString buttonLabel() const;
    QString statusText() const;
    Tone statusTone() const;
    // While connected other than through the proxy core's own device: how traffic goes
    // ("Режим: только SOCKS, 127.0.0.1:10900"), so that "connected" is never read as more.
    QString modeText() const;
    Tone modeTone() const;
    bool showClock() const;
    QString clockText() const;
    QString probeText() const;
    Tone probeTone() const;
    QString switchLabel() const;
    bool showCheck() const;
    bool hasLocation() const;
    QString locationName() const;
    QString locationFlag() const;
    bool offline() const;
    QString errorText() const;
    // The kill switch holds the machine with no tunnel: said under the status, with the
    // disconnect that lifts it.
    bool internetBlocked() const;
    QString blockedText() const;

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void unblock();
    Q_INVOKABLE void checkConnection();
    Q_INVOKABLE void applySuggestion();

signals:
    void clockChanged();

protected:
    void onStateChanged() override;

private:
    QTimer clock_;
};

} // namespace velto
