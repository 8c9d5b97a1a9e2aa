#pragma once

#include "async/task.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace velto {

// Milliseconds of one AmneziaWG handshake with the peer of conf, as the tunnel helper at
// helperPath measures it ("--handshake-probe"), without bringing the tunnel up; absent when
// the helper reports a failure or gives no figure within bound (it is then killed). The
// configuration goes to the helper on standard input: its private key never touches the disk.
Task<std::optional<int>> handshakeTime(QString helperPath, std::string conf, std::chrono::milliseconds bound);

// The figure of the helper's answer line "handshake N ms", or absent.
std::optional<int> handshakeFigure(const QByteArray &output);

} // namespace velto
