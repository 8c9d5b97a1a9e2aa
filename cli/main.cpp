// velto: the command-line front over the app's state and services, for scripts and
// headless machines. It shares the app's data folder, settings and keychain entries.
#include "app_services.h"
#include "command_line.h"
#include "commands.h"
#include "log/log.h"
#include "platform/keychain_storage.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

// The sign-in lives in the Secret Service; a shell without one (ssh, a container, a bare
// console) gets what is missing and how to get it, not the platform's words alone.
void explainMissingKeychain(const velto::SecureStorageUnavailable &failure) {
    std::fprintf(stderr,
                 "velto keeps the sign-in in the Secret Service, which this session lacks (%s): "
                 "run velto in a desktop session, or start a keyring daemon in this one "
                 "(for example gnome-keyring-daemon --unlock --components=secrets under dbus-run-session)\n",
                 failure.reason().c_str());
}

velto::Task<> runAndQuit(velto::cli::CommandLine line) {
    int status = 1;
    try {
        auto services =
            co_await velto::AppServices::create(velto::Settings::load(), std::make_unique<velto::KeychainStorage>());
        status = co_await velto::cli::run(*services, std::move(line));
    } catch (const velto::SecureStorageUnavailable &failure) {
        explainMissingKeychain(failure);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
    }
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velto"));
    velto::hideSecretsInEveryMessage();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.contains("--help") || arguments.contains("-h")) {
        std::fputs(velto::cli::usage().toUtf8().constData(), stdout);
        return 0;
    }
    if (arguments == QStringList{"--version"}) {
        std::puts("velto " VELTO_APP_VERSION);
        return 0;
    }
    std::optional<velto::cli::CommandLine> line = velto::cli::parseCommandLine(arguments);
    if (!line) {
        std::fputs(velto::cli::usage().toUtf8().constData(), stderr);
        return 2;
    }
    QTimer::singleShot(0, [line = *line] { velto::startDetached(runAndQuit(line), "velto"); });
    return app.exec();
}
