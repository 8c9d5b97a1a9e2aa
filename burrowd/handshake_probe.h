#pragma once
// Times one AmneziaWG handshake with a configuration's peer without bringing the tunnel up: no
// stack, no SOCKS server, nothing routed. The app shows the figure beside the location.

#include <chrono>
#include <string_view>

#include "awg/logger.h"
#include "support/result.h"

namespace burrowd {

// The time from sending the first initiation to a completed handshake, or an error when the
// configuration is unusable or no handshake completed within limit.
Result<std::chrono::microseconds> probeHandshake(std::string_view config, std::chrono::milliseconds limit,
                                                 awg::Logger deviceLogger = {});

} // namespace burrowd
