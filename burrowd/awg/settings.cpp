#include "awg/settings.h"

#include <charconv>
#include <string>

#include "support/text.h"

namespace burrowd::awg {
namespace {

// Needs exactly 64 characters, read as two digits per byte, the first pair going into key[0]. The
// end check rejects a pair whose second character is not a hex digit: "ag" stops after one digit.
std::optional<Key> parseHexKey(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    Key key;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
        if (ec != std::errc{} || end != text.data() + 2 * i + 2) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(value);
    }
    return key;
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12x" is rejected. A value past the type's range, such
    // as "65536" for uint16_t, gives result_out_of_range and is rejected too.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Quotes the offending value in the message, so it is used only for keys whose values are not
// secret.
Error badValue(std::string_view key, std::string_view value, const char *expected) {
    return Error{std::string(key) + ": " + expected + ", а не " + quote(value)};
}

} // namespace

// Splits at the last colon, so "[::1]:51820" gives host "[::1]" and port "51820" before the
// brackets are stripped. An unbracketed host that still holds a colon is refused, because its port
// boundary would be ambiguous.
Result<asio::ip::udp::endpoint> parseEndpoint(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return Error{"нет порта"};
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        return Error{"адрес IPv6 пишется в квадратных скобках"};
    const auto address = parseAddress(host);
    if (!address) return Error{"не IP-адрес: " + quote(host)};
    const auto port = parseNumber<std::uint16_t>(text.substr(colon + 1));
    if (!port) return Error{"неверный порт: " + quote(text.substr(colon + 1))};
    return asio::ip::udp::endpoint(unmapped(*address), *port);
}

// peer points at settings.peers.back() and is set again after each push_back, since growing the
// vector may move the earlier elements.
Result<DeviceSettings> parseSettings(std::string_view text, const Obfuscation &current) {
    DeviceSettings settings;
    settings.obfuscation = current;
    PeerSettings *peer = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // On the last line this may pass text.size() by one, and the loop condition ends the
        // reading. A trailing newline therefore adds no extra line.
        start = end + 1;
        // Blank lines are skipped. A '\r' is not stripped, so it stays in the value and makes most
        // values fail.
        if (line.empty()) continue;
        // Splitting at the first '=' lets a value itself contain '='.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return Error{"строка без «=»: " + quote(line)};
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);

        // Handled before the peer check, so it is the only key that moves reading from interface
        // keys to peer keys; once a peer is open, interface keys are refused as unknown peer keys.
        if (key == "public_key") {
            const auto publicKey = parseHexKey(value);
            if (!publicKey) return badValue(key, value, "нужны 64 шестнадцатеричные цифры");
            settings.peers.push_back(PeerSettings{});
            peer = &settings.peers.back();
            peer->publicKey = *publicKey;
            continue;
        }
        if (peer == nullptr) {
            if (key == "private_key") {
                const auto privateKey = parseHexKey(value);
                // The value is left out of the message, unlike badValue.
                if (!privateKey) return Error{"private_key: нужны 64 шестнадцатеричные цифры"}; // the value is secret
                settings.privateKey = *privateKey;
            } else if (key == "listen_port") {
                const auto port = parseNumber<std::uint16_t>(value);
                if (!port) return badValue(key, value, "нужен порт 0…65535");
                settings.listenPort = *port;
            } else if (key == "fwmark") {
                // Marks are a Linux routing feature this device does not use; the value is still checked.
                if (!parseNumber<std::uint32_t>(value)) return badValue(key, value, "нужно число");
            } else if (key == "replace_peers") {
                if (value != "true") return badValue(key, value, "допустимо только true");
                settings.replacePeers = true;
            } else if (settings.obfuscation.knows(key)) {
                if (Status status = settings.obfuscation.set(key, value); !status) return status.error();
            } else {
                return Error{"неизвестный ключ интерфейса " + quote(key)};
            }
            continue;
        }
        // These three flags accept only the literal "true"; anything else, including "false", is
        // an error.
        if (key == "remove" || key == "update_only" || key == "replace_allowed_ips") {
            if (value != "true") return badValue(key, value, "допустимо только true");
            (key == "remove" ? peer->remove : key == "update_only" ? peer->updateOnly : peer->replaceAllowedIps) = true;
        } else if (key == "preshared_key") {
            const auto presharedKey = parseHexKey(value);
            if (!presharedKey) return Error{"preshared_key: нужны 64 шестнадцатеричные цифры"}; // the value is secret
            peer->presharedKey = *presharedKey;
        } else if (key == "endpoint") {
            auto endpoint = parseEndpoint(value);
            // wrap puts the key and the quoted value in front of the parser's own message.
            if (!endpoint) return wrap("endpoint " + quote(value) + ": ", endpoint.error());
            peer->endpoint = *endpoint;
        } else if (key == "persistent_keepalive_interval") {
            const auto seconds = parseNumber<std::uint16_t>(value);
            if (!seconds) return badValue(key, value, "нужно число секунд 0…65535");
            peer->persistentKeepalive = *seconds;
        } else if (key == "allowed_ip") {
            auto prefix = parsePrefix(value);
            if (!prefix) return wrap("allowed_ip " + quote(value) + ": ", prefix.error());
            // Repeated allowed_ip lines accumulate in order.
            peer->allowedIps.push_back(*prefix);
        } else if (key == "protocol_version") {
            // Only "1" is accepted, and nothing is stored.
            if (value != "1") return badValue(key, value, "поддерживается только 1");
        } else {
            return Error{"неизвестный ключ пира " + quote(key)};
        }
    }
    return settings;
}

} // namespace burrowd::awg
