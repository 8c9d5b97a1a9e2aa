// The configuration file and the device's "set" text: any bytes give a result or an error, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "awg/settings.h"
#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // No resolver: names must not reach the network from a fuzzer.
    const burrowd::HostLookup noLookup = [](const std::string &) { return std::vector<asio::ip::address>{}; };
    const auto parsed = burrowd::parseConfig(text, noLookup);
    if (parsed) {
        const auto settings = burrowd::awg::parseSettings(parsed->uapi, {});
        if (settings) (void)settings->obfuscation.validate(burrowd::tunnelMtu(*parsed));
    }
    const auto settings = burrowd::awg::parseSettings(text, {});
    if (settings) {
        (void)settings->obfuscation.validate(1280);
        for (const auto &signature : settings->obfuscation.signatures)
            if (signature) (void)signature->render();
    }
    return 0;
}
