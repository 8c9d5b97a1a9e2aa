/*
 * Works out whether motion is reduced: forced by the environment, otherwise read from the desktop.
 * On Windows the system's switch is read once at construction; on Linux followDesktop runs a
 * one-shot gsettings get and a long-lived monitor, feeding each output line through the parser,
 * which emits a change only when the value differs. Child processes are killed on destruction.
 */
#include "platform/reduce_motion.h"

#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velto {
namespace {

const QString kSchema = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

} // namespace

ReduceMotion::ReduceMotion(QObject *parent, const QProcessEnvironment &env) : QObject(parent) {
    // Only exactly "1" forces it, and forcing skips every desktop read.
    forced_ = env.value(QStringLiteral("VELTO_REDUCE_MOTION")) == QStringLiteral("1");
#ifdef Q_OS_WIN
    // "Show animations in Windows", read at start.
    BOOL animations = TRUE;
    // If the call fails, desktopReduced_ stays false.
    if (!forced_ && SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0)) desktopReduced_ = !animations;
#endif
}

ReduceMotion::~ReduceMotion() {
    // The watcher runs for as long as the app; it ends with it, by its own pid.
    for (QProcess *child : findChildren<QProcess *>()) {
        child->kill();
        // Waits up to one second for each child to end.
        child->waitForFinished(1000);
    }
}

std::optional<bool> ReduceMotion::parseDesktopSetting(const QByteArray &line) {
    // `get` prints "false"; `monitor` prints "enable-animations: false".
    const QByteArray value = line.mid(line.lastIndexOf(':') + 1).trimmed();
    if (value == "false") return true;
    if (value == "true") return false;
    return std::nullopt;
}

void ReduceMotion::takeDesktopLine(const QByteArray &line) {
    const std::optional<bool> reduced = parseDesktopSetting(line);
    // Unparsable output or an unchanged value emits nothing.
    if (!reduced || *reduced == desktopReduced_) return;
    desktopReduced_ = *reduced;
    emit reducedChanged();
}

void ReduceMotion::followDesktop() {
#ifdef Q_OS_LINUX
    // A running monitor makes a repeated call a no-op; the get process deletes itself once it
    // finishes.
    if (forced_ || monitor_) return;
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) return;
    auto *get = new QProcess(this);
    connect(get, &QProcess::finished, this, [this, get] {
        takeDesktopLine(get->readAllStandardOutput());
        get->deleteLater();
    });
    get->start(gsettings, {QStringLiteral("get"), kSchema, kKey});
    monitor_ = new QProcess(this);
    connect(monitor_, &QProcess::readyReadStandardOutput, this, [this] {
        while (monitor_->canReadLine()) takeDesktopLine(monitor_->readLine());
    });
    monitor_->start(gsettings, {QStringLiteral("monitor"), kSchema, kKey});
#endif
}

} // namespace velto
