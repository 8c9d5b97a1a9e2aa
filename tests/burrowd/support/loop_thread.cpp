/*
 * Keeps an io_context running on its own thread until the object is destroyed.
 */
#include "support/loop_thread.h"

namespace burrowd::test {

// thread_ is declared last, so io_ and the work guard exist before run starts; the guard keeps run
// from returning while the loop is idle.
LoopThread::LoopThread() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}

LoopThread::~LoopThread() {
    work_.reset();
    io_.stop();
    thread_.join();
}

} // namespace burrowd::test
