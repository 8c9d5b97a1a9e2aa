// velto: the command-line front over the app's state and services, for scripts and
// headless machines. It shares the app's data folder, settings and keychain entries.
#include "app_services.h"
#include "commands.h"
#include "platform/keychain_storage.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

velto::Task<> runAndQuit(QStringList arguments) {
    int status = 1;
    try {
        auto services = co_await velto::AppServices::create(velto::Settings::load(),
                                                            std::make_unique<velto::KeychainStorage>());
        status = co_await velto::cli::run(*services, arguments);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
    }
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velto"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.contains("--help") || arguments.contains("-h")) {
        std::fputs(velto::cli::usage().toUtf8().constData(), arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? 2 : 0;
    }
    QTimer::singleShot(0, [arguments] { velto::startDetached(runAndQuit(arguments), "velto"); });
    return app.exec();
}
