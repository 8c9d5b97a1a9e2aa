#include "vpn/awg_launcher.h"

#include "log/log.h"
#include "platform/install_paths.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

#if defined(Q_OS_WIN)
#include "platform/kill_on_close_win32.h"
#else
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif
#endif

namespace velto {
namespace {

constexpr std::chrono::milliseconds kKillGrace{3000};
// The ready line comes first; a helper that talks on must not grow the app without end.
constexpr qsizetype kKeptOutput = 64 * 1024;

// What the helper prints goes to the log a line at a time, so the diagnostics report can
// quote its last words; a line still being written waits in `unfinished`.
void logHelperLines(QByteArray &unfinished, const QByteArray &chunk) {
    unfinished += chunk;
    for (qsizetype end; (end = unfinished.indexOf('\n')) >= 0;) {
        const QByteArray line = unfinished.left(end).trimmed();
        unfinished.remove(0, end + 1);
        if (!line.isEmpty()) qCInfo(lcHelper, "%s", line.constData());
    }
    if (unfinished.size() > kKeptOutput) unfinished.clear();
}

// Removes the configuration file when the start ends, on every path: the helper reads it
// once at its start, and the file holds the tunnel's private key.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

// The file holds a private key: its folder and the file itself are the user's alone.
// Absent on success, else the launcher's failure.
std::optional<Failure> writePrivateFile(const QString &path, const QString &text) {
    const auto failed = [](const QString &words) {
        return Failure(FailureCode::AwgNotWritten, {{QStringLiteral("reason"), words}});
    };
    const QString folder = QFileInfo(path).absolutePath();
    const QList<std::pair<QString, QString>> named{{QStringLiteral("folder"), folder}};
    if (!QDir().mkpath(folder)) return Failure(FailureCode::AwgNotWritten, Failure(FailureCode::FolderNotMade, named));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#if !defined(Q_OS_WIN)
    // In a shared temporary folder someone else may have made the folder first.
    if (QFileInfo(folder).ownerId() != ::getuid())
        return Failure(FailureCode::AwgNotWritten, Failure(FailureCode::FolderNotOurs, named));
#endif
    // A stale or planted file must not lend us its permissions or a link target.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return failed(file.errorString());
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) return failed(file.errorString());
    return std::nullopt;
}

// The helper writes "socks LISTEN" once its server listens. A port that answers before that
// line is someone else's (a helper left from before, another program), and ours will fail.
bool saidReady(const QByteArray &output, const QString &listen) {
    const QByteArray ready = "socks " + listen.toUtf8();
    const QList<QByteArray> lines = output.split('\n');
    return std::any_of(lines.begin(), lines.end(), [&](const QByteArray &line) { return line.trimmed() == ready; });
}

quint16 portOf(const QString &listen) { return quint16(listen.mid(listen.lastIndexOf(u':') + 1).toUInt()); }

// One attempt; a refused connection answers at once, so only a silent port uses the limit.
Task<bool> portAccepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
        auto changed = co_await qCoro(&socket, &QAbstractSocket::stateChanged, std::chrono::milliseconds(2000));
        if (!changed) break;
    }
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    co_return connected;
}

void endProcess(QProcess *process) {
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
#if defined(Q_OS_WIN)
    process->kill(); // a console program has no window to receive a close request
#else
    process->terminate();
    QTimer::singleShot(kKillGrace, process, [process] { process->kill(); });
#endif
}

} // namespace

AwgLauncher::AwgLauncher(QString helperPath, QString configPath, int readyAttempts, QObject *parent)
    : QObject(parent), helperPath_(std::move(helperPath)), configPath_(std::move(configPath)),
      readyAttempts_(readyAttempts) {}

AwgLauncher::~AwgLauncher() { stop(); }

QString AwgLauncher::defaultHelperPath() {
#if defined(Q_OS_WIN)
    return locatePart({}, QStringLiteral("burrowd.exe"));
#else
    return locatePart({}, QStringLiteral("burrowd"));
#endif
}

QString AwgLauncher::defaultConfigPath() {
#if defined(Q_OS_WIN)
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    const QString folder = QStringLiteral("/Velto VPN");
#else
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = QStringLiteral("/velto-vpn");
#endif
    if (base.isEmpty()) base = QDir::tempPath();
    return QDir::cleanPath(base + folder + QStringLiteral("/awg.conf"));
}

Failure AwgLauncher::failureOfOutput(const QString &output) {
    const QString said = output.trimmed();
    if (said.isEmpty()) return Failure(FailureCode::AwgNotStarted);
    const auto quoting = [&](Failure failure) {
        failure.russian = std::make_shared<const Failure>(
            FailureCode::AwgSaid, QList<std::pair<QString, QString>>{{QStringLiteral("output"), said}});
        return failure;
    };
    const QString error = QStringLiteral("ошибка: ");
    const QStringList lines = said.split(u'\n');
    const auto line =
        std::find_if(lines.rbegin(), lines.rend(), [&](const QString &l) { return l.trimmed().startsWith(error); });
    if (line == lines.rend()) return quoting(Failure(FailureCode::AwgSilent));
    const QString what = line->trimmed().mid(error.size());
    const QString socks = QStringLiteral("socks "), unresolved = QStringLiteral("не разрешился ");
    const qsizetype colon = what.indexOf(QStringLiteral(": "));
    if (what.startsWith(socks) && colon > socks.size()) {
        return quoting(Failure(FailureCode::AwgListenFailed,
                               {{QStringLiteral("address"), what.mid(socks.size(), colon - socks.size())},
                                {QStringLiteral("reason"), what.mid(colon + 2)}}));
    }
    if (const qsizetype at = what.indexOf(unresolved); at >= 0)
        return quoting(
            Failure(FailureCode::AwgUnresolved, {{QStringLiteral("host"), what.mid(at + unresolved.size())}}));
    return quoting(Failure(FailureCode::AwgRefused));
}

Task<std::optional<Failure>> AwgLauncher::start(AwgTunnel tunnel) {
    const QString conf = QString::fromStdString(tunnel.conf);
    const QString listen = QString::fromStdString(tunnel.listen);
    if (!QFileInfo::exists(helperPath_)) co_return Failure(FailureCode::AwgNoHelper);

    RemoveOnExit cleanup{configPath_};
    if (std::optional<Failure> failure = writePrivateFile(configPath_, conf)) co_return failure;

    auto *process = new QProcess(this);
    process_ = process;
    auto output = std::make_shared<QByteArray>();
    auto exited = std::make_shared<bool>(false);
    auto ready = std::make_shared<bool>(false);
    auto unfinishedOut = std::make_shared<QByteArray>(), unfinishedErr = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, output, unfinishedOut] {
        const QByteArray chunk = process->readAllStandardOutput();
        // Only the start reads the ready line; later output is for the log alone.
        if (output->size() < kKeptOutput) output->append(chunk);
        logHelperLines(*unfinishedOut, chunk);
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process, unfinishedErr] { logHelperLines(*unfinishedErr, process->readAllStandardError()); });
    QObject::connect(process, &QProcess::finished, process, [process, exited, output, unfinishedOut, unfinishedErr] {
        *exited = true;
        // The last words, newline or not.
        const QByteArray out = process->readAllStandardOutput();
        output->append(out);
        logHelperLines(*unfinishedOut, out + '\n');
        logHelperLines(*unfinishedErr, process->readAllStandardError() + '\n');
    });
    // Made before the port is tried, so no end goes unseen: until ready the start reports it.
    QObject::connect(process, &QProcess::finished, this, [this, process, ready] {
        if (!*ready || process_ != process) return; // still starting, or stopped on purpose
        process_.clear();
        process->deleteLater();
        emit ended();
    });
    process->setProgram(helperPath_);
    process->setArguments({configPath_, listen});
#ifdef Q_OS_LINUX
    // The helper goes with the app: one left behind by a crash would hold the port, and every
    // later connection would fail with "Address already in use".
    const pid_t app = ::getpid();
    process->setChildProcessModifier([app] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // An app that died before the line above sends no signal any more.
        if (::getppid() != app) ::_exit(1);
    });
#endif
    process->start(QIODevice::ReadOnly);
    // A program that cannot run fails without ever sending "started".
    while (process->state() == QProcess::Starting) {
        if (!co_await qCoro(process, &QProcess::stateChanged, std::chrono::milliseconds(10000))) break;
    }
    if (process->state() != QProcess::Running && !*exited) {
        const QString why = process->errorString();
        stop();
        co_return Failure(FailureCode::AwgNotRun, {{QStringLiteral("reason"), why}});
    }
#if defined(Q_OS_WIN)
    // The counterpart of the parent-death signal above. A crash in the moment between the start
    // and this call still leaves the helper behind: QProcess starts no process suspended.
    if (process->state() == QProcess::Running && !endWithThisProcess(quint32(process->processId()))) {
        qCWarning(lcHelper, "burrowd is not tied to the app (job object refused)");
    }
#endif

    const quint16 port = portOf(listen);
    for (int attempt = 0; attempt < readyAttempts_ && !*exited; ++attempt) {
        if (saidReady(*output, listen)) {
            const bool accepts = co_await portAccepts(port);
            // It may have ended while its port was tried, a child of it still holding the port.
            if (accepts && !*exited) {
                *ready = true;
                co_return std::nullopt;
            }
        }
        co_await QCoro::sleepFor(kAttemptPause);
    }
    if (*exited) {
        if (process_ == process) stop();
        co_return failureOfOutput(QString::fromUtf8(*output));
    }
    stop();
    co_return Failure(FailureCode::AwgNoAnswer);
}

void AwgLauncher::stop() {
    if (QProcess *process = process_.data()) {
        process_.clear();
        process->setParent(nullptr);
        endProcess(process);
    }
}

} // namespace velto
