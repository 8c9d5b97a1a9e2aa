#pragma once

#include "async/task.h"
#include "format/failure.h"
#include "vpn/engine_config.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <chrono>
#include <optional>

namespace velto {

// Starts and stops the AmneziaWG helper (burrowd): writes the tunnel configuration for it,
// starts it and waits until it says that its SOCKS5 port is up and the port accepts connections.
class AwgLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadyAttempts = 40;
    static constexpr std::chrono::milliseconds kAttemptPause{250};

    // readyAttempts: how many times the port is tried, kAttemptPause apart, before giving up.
    AwgLauncher(QString helperPath, QString configPath, int readyAttempts = kReadyAttempts, QObject *parent = nullptr);
    ~AwgLauncher() override;

    // "burrowd" (or "burrowd.exe") beside the running executable, else in the package's library folder.
    static QString defaultHelperPath();
    // The configured helper (VELTO_HELPER), or the default when none is.
    static QString helperPath(const QString &configured) {
        return configured.isEmpty() ? defaultHelperPath() : configured;
    }
    // Where the configuration lives while the helper starts: under the per-user local
    // application-data folder on Windows, the runtime folder elsewhere.
    static QString defaultConfigPath();

    // Absent once the helper runs and accepts connections; otherwise what went wrong.
    // The configuration file is gone when this ends, whatever the outcome.
    Task<std::optional<Failure>> start(AwgTunnel tunnel);

    // The failure of a helper that ended before it was ready, from all it printed. Its lines
    // stay burrowd's own; this is the one place that reads them:
    //   nothing                                 AwgNotStarted
    //   a line "ошибка: socks ADDRESS: REASON"   AwgListenFailed {address} {reason}
    //   a line "ошибка: не разрешился HOST"      AwgUnresolved {host}
    //   any other line "ошибка: ..."            AwgRefused
    //   no "ошибка: " line                      AwgSilent
    // All but the first are worded in Russian as AwgSaid, "AmneziaWG: " and the whole output
    // as the helper said it (Failure::russian); in English from their code.
    static Failure failureOfOutput(const QString &output);
    // Ends the running helper, if any, without waiting for it.
    void stop();

signals:
    // A helper that was ready has ended by itself, not through stop(): the tunnel has lost its way out.
    void ended();

private:
    QString helperPath_;
    QString configPath_;
    int readyAttempts_;
    QPointer<QProcess> process_;
};

} // namespace velto
