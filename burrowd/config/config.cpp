#include "config/config.h"

#include <sodium.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <charconv>
#include <optional>

#include "awg/obfuscation.h"
#include "support/ip.h"

namespace burrowd {
namespace {

// Reading stops at such a line without an error. The lines before it are kept, and the final
// checks still run.
constexpr std::size_t kMaxLine = 64 * 1024; // a line this long ends the reading

} // namespace

Result<std::pair<std::string, std::string>> splitHostPort(std::string_view value) {
    const auto fail = [&](const char *why) { return Error{"адрес " + std::string(value) + ": " + why}; };
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) return fail("нет порта");
    std::string_view host;
    if (!value.empty() && value.front() == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos) return fail("нет «]»");
        if (close + 1 == value.size()) return fail("нет порта");
        // Examples: "[::1]80" gives "no port", because the last colon lies inside the brackets;
        // "[::1]:80:1" gives "too many colons". An empty port, as in "host:", passes here
        // unchecked.
        if (close + 1 != colon) return fail(value[close + 1] == ':' ? "слишком много двоеточий" : "нет порта");
        host = value.substr(1, close - 1);
        if (host.find_first_of("[]") != std::string_view::npos) return fail("лишняя скобка");
    } else {
        host = value.substr(0, colon);
        if (host.find(':') != std::string_view::npos) return fail("слишком много двоеточий");
        if (host.find_first_of("[]") != std::string_view::npos) return fail("лишняя скобка");
    }
    const std::string_view port = value.substr(colon + 1);
    if (port.find_first_of("[]") != std::string_view::npos) return fail("лишняя скобка");
    return std::pair{std::string(host), std::string(port)};
}

namespace {

Status readAddressList(std::string_view value, Parsed &parsed) {
    for (const std::string &entry : splitList(value)) {
        if (auto prefix = parsePrefix(entry)) {
            parsed.addresses.push_back(prefix->address);
            parsed.networks.push_back(*prefix);
        } else if (auto address = parseAddress(entry)) {
            parsed.addresses.push_back(*address);
            parsed.networks.push_back(Prefix{*address, address->is_v4() ? 32 : 128});
        } else {
            return Error{"Address " + quote(entry) + ": " + prefix.error().text};
        }
    }
    return {};
}

// A malformed key line may still hold most of a secret key; the message keeps only its name.
std::string_view withoutSecret(std::string_view line) {
    for (std::string_view secretKey : {"privatekey", "presharedkey"}) {
        if (lowerAscii(line.substr(0, secretKey.size())) == secretKey) return line.substr(0, secretKey.size());
    }
    return line;
}

// Field order matters: parseConfig fills Reader by aggregate initialisation.
struct Reader {
    const HostLookup &lookup;
    Parsed parsed;
    std::string interfaceLines;
    std::string peerLines;

    Status interfaceKey(const std::string &key, std::string_view value) {
        if (key == "privatekey") {
            auto hex = b64hex(value);
            if (!hex) return wrap("PrivateKey: ", hex.error());
            interfaceLines += "private_key=" + *hex + "\n";
        } else if (key == "address") {
            return readAddressList(value, parsed);
        } else if (key == "dns") {
            for (const std::string &entry : splitList(value)) {
                // DNS entries that are not addresses are dropped without an error.
                if (auto address = parseAddress(entry)) parsed.dns.push_back(*address);
            }
        } else if (key == "mtu") {
            std::int64_t mtu = 0;
            const char *end = value.data() + value.size();
            const char *begin = value.data();
            // A leading '+' is skipped, because from_chars refuses it. "+-5" keeps its '+' and
            // fails. An unusable value leaves mtu as it was, for example "1420x" is ignored while
            // "+1420" gives 1420.
            if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-') ++begin;
            const auto result = std::from_chars(begin, end, mtu);
            if (begin != end && result.ec == std::errc{} && result.ptr == end) parsed.mtu = mtu;
        } else {
            for (const char *name : awg::kObfuscationKeys) {
                if (key == name) interfaceLines += key + "=" + std::string(value) + "\n";
            }
        }
        return {};
    }

    // AllowedIPs and PersistentKeepalive values are passed on unchecked for parseSettings to
    // judge. Unknown peer keys are ignored.
    Status peerKey(const std::string &key, std::string_view value) {
        if (key == "publickey" || key == "presharedkey") {
            auto hex = b64hex(value);
            if (!hex) return wrap(key == "publickey" ? "PublicKey: " : "PresharedKey: ", hex.error());
            peerLines += (key == "publickey" ? "public_key=" : "preshared_key=") + *hex + "\n";
            if (key == "publickey" && !parsed.peers.empty()) parsed.peers.back().publicKey = true;
        } else if (key == "endpoint") {
            auto endpoint = resolveEndpoint(value, lookup);
            if (!endpoint) return wrap("Endpoint: ", endpoint.error());
            peerLines += "endpoint=" + *endpoint + "\n";
            if (!parsed.peers.empty()) parsed.peers.back().endpoint = true;
        } else if (key == "allowedips") {
            for (const std::string &entry : splitList(value)) peerLines += "allowed_ip=" + entry + "\n";
        } else if (key == "persistentkeepalive") {
            peerLines += "persistent_keepalive_interval=" + std::string(value) + "\n";
        }
        return {};
    }
};

} // namespace

// Resolves on a private io_context and so blocks the caller. Any error gives an empty list, which
// resolveEndpoint reports as unresolved.
std::vector<asio::ip::address> systemLookup(const std::string &host) {
    asio::io_context io;
    asio::ip::udp::resolver resolver(io);
    std::error_code ec;
    const auto results = resolver.resolve(host, "", ec);
    std::vector<asio::ip::address> addresses;
    if (ec) return addresses;
    for (const auto &entry : results) addresses.push_back(entry.endpoint().address());
    return addresses;
}

Result<std::string> b64hex(std::string_view text) {
    // sodium_init runs once, through the static's initialisation. If it failed, every key is
    // rejected with the same message.
    static const bool ready = sodium_init() >= 0;
    const Error bad{"ключ должен быть 32 байта в base64"};
    if (!ready) return bad;
    // The spare byte lets a 33-byte decode finish so that it fails the length check. The end check
    // refuses trailing characters, and with no ignore set, whitespace too.
    std::array<unsigned char, 33> key{};
    std::size_t length = 0;
    const char *end = nullptr;
    if (sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != 32)
        return bad;
    return hexLower(key.data(), 32);
}

Result<std::string> resolveEndpoint(std::string_view text, const HostLookup &lookup) {
    auto split = splitHostPort(text);
    if (!split) return split.error();
    const auto &[host, port] = *split;
    // A literal address is returned exactly as written.
    if (parseAddress(host)) return std::string(text);
    const auto addresses = lookup(host);
    if (addresses.empty()) return Error{"не разрешился " + host};
    asio::ip::address chosen = addresses.front();
    for (const auto &address : addresses) {
        if (unmapped(address).is_v4()) {
            chosen = unmapped(address);
            break;
        }
    }
    if (chosen.is_v6()) return "[" + chosen.to_string() + "]:" + port;
    return chosen.to_string() + ":" + port;
}

Result<Parsed> parseConfig(std::string_view text) { return parseConfig(text, systemLookup); }

Result<Parsed> parseConfig(std::string_view text, const HostLookup &lookup) {
    Reader reader{lookup, {}, {}, {}};
    std::string section;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t newline = text.find('\n', start);
        const bool lastLine = newline == std::string_view::npos;
        if (lastLine) newline = text.size();
        std::string_view raw = text.substr(start, newline - start);
        start = newline + 1;
        // An oversized line ends the reading instead of failing it.
        if (raw.size() >= kMaxLine) break;
        // '\r' is stripped only when a newline follows it.
        if (!lastLine && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        std::string_view line = trimSpace(raw);
        // A '#' anywhere starts a comment, so no value can contain '#'.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = trimSpace(line.substr(0, hash));
        if (line.empty()) continue;
        if (line.front() == '[') {
            // Any run of brackets is ignored: "[[Peer]]" gives "peer" and "[]" gives "". Each
            // [Peer] header adds a summary, even if the section stays empty.
            const std::size_t first = line.find_first_not_of("[]");
            const std::size_t last = line.find_last_not_of("[]");
            section = first == std::string_view::npos ? "" : lowerAscii(line.substr(first, last - first + 1));
            if (section == "peer") reader.parsed.peers.emplace_back();
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return Error{"строка без «=»: " + quote(withoutSecret(line))};
        const std::string key = lowerAscii(trimSpace(line.substr(0, equals)));
        const std::string_view value = trimSpace(line.substr(equals + 1));
        Status status;
        // Keys outside [Interface] and [Peer] are ignored, and status stays successful.
        if (section == "interface")
            status = reader.interfaceKey(key, value);
        else if (section == "peer")
            status = reader.peerKey(key, value);
        if (!status) return status.error();
    }

    Parsed &parsed = reader.parsed;
    if (parsed.addresses.empty()) return Error{"нет Address в [Interface]"};
    // The leading "\n" lets a public_key on the very first peer line match.
    if (("\n" + reader.peerLines).find("\npublic_key=") == std::string::npos) return Error{"нет [Peer] с PublicKey"};
    if (parsed.dns.empty()) parsed.dns.push_back(asio::ip::make_address_v4("1.1.1.1"));
    // Interface lines come first, then replace_peers, then every peer's lines in file order.
    parsed.uapi = reader.interfaceLines + "replace_peers=true\n" + reader.peerLines;
    return std::move(parsed);
}

int tunnelMtu(const Parsed &parsed) {
    // Zero means "not given"; a negative or oversized value would break the packet path, so it is treated the same.
    if (parsed.mtu <= 0 || parsed.mtu > 65535) return 1280;
    return static_cast<int>(parsed.mtu);
}

} // namespace burrowd
