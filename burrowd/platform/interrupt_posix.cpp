/*
 * Blocks SIGINT and SIGTERM so they stay pending instead of ending the process, then takes one
 * with sigwait; threads started afterwards inherit the mask.
 */
#include <csignal>

#include "platform/interrupt.h"

namespace burrowd {
namespace {
sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

void prepareForInterrupt() {
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForInterrupt() {
    const sigset_t set = interruptSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {}
}

} // namespace burrowd
