#pragma once

#include "async/task.h"

#include <QString>

#include <chrono>
#include <optional>

namespace velto {

// Milliseconds from the first connection attempt to an open TCP connection to host:port (a
// name lookup comes before and does not count), or absent when the connection failed or did
// not open within bound. The connection is closed at once.
Task<std::optional<int>> tcpConnectTime(QString host, quint16 port, std::chrono::milliseconds bound);

} // namespace velto
