#pragma once
// The first interrupt of the console (Ctrl+C, Ctrl+Break, closing the console; SIGINT and SIGTERM
// elsewhere).

namespace burrowd {

// Call before any thread starts, so that no other thread takes the notification.
void prepareForInterrupt();
void waitForInterrupt();

} // namespace burrowd
