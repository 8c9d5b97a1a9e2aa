#pragma once

#include <string>
#include <string_view>

namespace velto {

// The configuration with its DNS servers replaced by the ad-blocking resolvers; the other
// members of "dns" stay. Throws FormatError unless the text is a JSON object.
std::string withAdblockDns(std::string_view configText);

} // namespace velto
