#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "platform/interrupt.h"

namespace burrowd {
namespace {
std::mutex mutex;
std::condition_variable interrupted;
bool seen = false;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    {
        std::lock_guard lock(mutex);
        seen = true;
        interrupted.notify_all();
    }
    // Windows ends the process as soon as a close handler returns, with a status of its own: this
    // thread waits instead, and main's return ends the process with 0.
    if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
    return TRUE;
}
} // namespace

void prepareForInterrupt() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

void waitForInterrupt() {
    std::unique_lock lock(mutex);
    interrupted.wait(lock, [] { return seen; });
}

} // namespace burrowd
