/*
 * Writes each line and its newline under one static mutex and flushes, so lines from concurrent
 * callers stay whole.
 */
#include "support/output.h"

#include <cstdio>
#include <mutex>

namespace burrowd {

void writeLine(const std::string &line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace burrowd
