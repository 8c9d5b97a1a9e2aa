#pragma once

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtQml/qqmlregistration.h>

namespace velto {

// Whether the user asked apps to turn animations off, as the singleton "Motion".
// VELTO_REDUCE_MOTION=1 forces it. On Windows the system's animation switch is read at start;
// on Linux the desktop's own switch (GNOME's enable-animations) is read and followed from
// followDesktop() on, where gsettings can read it.
class ReduceMotion : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Motion)
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ reduced NOTIFY reducedChanged)

public:
    explicit ReduceMotion(QObject *parent = nullptr,
                          const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

    ~ReduceMotion() override;

    bool reduced() const { return forced_ || desktopReduced_; }
    // Starts reading and following the desktop's switch (once). The app calls it after its first
    // frame: the two gsettings processes would otherwise start beside that frame.
    void followDesktop();

    // A line of `gsettings get`/`monitor` output about enable-animations: false means reduced.
    static std::optional<bool> parseDesktopSetting(const QByteArray &line);

signals:
    void reducedChanged();

private:
    void takeDesktopLine(const QByteArray &line);

    bool forced_ = false;
    bool desktopReduced_ = false;
    QProcess *monitor_ = nullptr;
};

} // namespace velto
