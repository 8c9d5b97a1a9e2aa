/*
 * Turns console events on Windows, and SIGINT and SIGTERM elsewhere, into the object's interrupted
 * signal, delivered on the Qt event loop rather than inside the handler. On Windows the console
 * handler queues the signal onto the live object. On POSIX the handler writes one byte to a socket
 * pair, and a QSocketNotifier on the read end drains it and emits. A file-level pointer to the
 * live object is set by the constructor and cleared by the destructor, which also puts default
 * handling back.
 */
#include "interrupts.h"

#include <QSocketNotifier>

#if defined(Q_OS_WIN)
#include <windows.h>
#include <QMetaObject>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace velto::cli {
namespace {

// The object the Windows handler reaches; that handler runs on a thread of its own, hence the
// queued call.
Interrupts *current = nullptr;

#if defined(Q_OS_WIN)
BOOL WINAPI onConsoleEvent(DWORD event) {
    // Other events return FALSE so the next handler deals with them; TRUE keeps the default
    // handler from ending the process.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (current) QMetaObject::invokeMethod(current, &Interrupts::interrupted, Qt::QueuedConnection);
    return TRUE;
}
#else
// A signal handler may only write to a descriptor; the event loop reads the other end.
int wakeup[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // A full, non-blocking buffer only means a wakeup is already waiting, so the result is
    // ignored.
    [[maybe_unused]] auto written = ::write(wakeup[1], &byte, 1);
}
#endif

} // namespace

Interrupts::Interrupts(QObject *parent) : QObject(parent) {
    current = this;
#if defined(Q_OS_WIN)
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    // If the pair cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wakeup) == 0) {
        ::fcntl(wakeup[1], F_SETFL, O_NONBLOCK);
        auto *notifier = new QSocketNotifier(wakeup[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char byte;
            // One byte per activation; the notifier fires again while bytes remain.
            [[maybe_unused]] auto read = ::read(wakeup[0], &byte, 1);
            emit interrupted();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // System calls that the signal interrupts are resumed instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
#endif
}

Interrupts::~Interrupts() {
    current = nullptr;
#if defined(Q_OS_WIN)
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    // From here on these signals end the process again.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#endif
}

} // namespace velto::cli
