#include "awg/obfuscation.h"

#include <charconv>
#include <ctime>

#include "awg/crypto.h"
#include "support/text.h"

namespace burrowd::awg {
namespace {

constexpr std::uint32_t kMaxJunkCount = 128;
constexpr std::uint32_t kMaxJunkSize = 1280;
constexpr std::size_t kMaxSignatureSize = 65507; // the largest UDP payload
// Indexed like padding and headers: initiation, response, cookie reply, transport. The transport
// entry is a minimum, since transport messages vary in length.
constexpr std::array<std::size_t, 4> kMessageSizes = {kInitiationSize, kResponseSize, kCookieReplySize,
                                                      kTransportMinSize};

// Accepts only a whole run of decimal digits that fits 32 bits. "12" parses, while "", " 12",
// "+12", "12x" and "4294967296" all give nullopt.
std::optional<std::uint32_t> parseUint32(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::size_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

} // namespace

std::uint32_t HeaderRange::pick() const {
    // The span is computed in 64 bits because the range 0-4294967295 holds 2^32 values, which
    // would wrap to 0 in 32 bits. That full range takes four raw random bytes. Otherwise, for 5-7
    // the span is 3 and the result is 5 + randomBelow(3).
    const std::uint64_t span = std::uint64_t{high} - low + 1;
    if (span > 0xFFFFFFFFull) {
        std::uint32_t value;
        randomBytes({reinterpret_cast<std::uint8_t *>(&value), sizeof value});
        return value;
    }
    return low + randomBelow(static_cast<std::uint32_t>(span));
}

Result<HeaderRange> parseHeaderRange(std::string_view text) {
    const std::size_t dash = text.find('-');
    const auto low = parseUint32(text.substr(0, dash));
    // With no dash, substr(0, npos) takes all the text and high repeats low, so "7" gives {7,7}.
    // "-5", "5-" and "1-2-3" fail because one side is not a whole number.
    const auto high = dash == std::string_view::npos ? low : parseUint32(text.substr(dash + 1));
    if (!low || !high) return Error{"не число и не диапазон «a-b»: " + quote(text)};
    if (*low > *high) return Error{"начало диапазона больше конца: " + quote(text)};
    return HeaderRange{*low, *high};
}

Result<SignaturePacket> SignaturePacket::parse(std::string_view text) {
    SignaturePacket packet;
    std::size_t pos = 0;
    const auto bad = [&](const std::string &why) { return Error{"тег " + why + " в " + quote(text)}; };
    while (true) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (pos == text.size()) break;
        if (text[pos] != '<') return bad("должен начинаться с «<»");
        // The first '>' closes the tag, so no argument can contain '>'.
        const std::size_t close = text.find('>', pos);
        if (close == std::string_view::npos) return bad("не закрыт «>»");
        const std::string_view tag = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        // The name ends at the first space and the rest, trimmed, is the argument. So "<t >"
        // counts as <t> with no argument.
        const std::size_t space = tag.find(' ');
        const std::string_view name = tag.substr(0, space);
        const std::string_view argument =
            space == std::string_view::npos ? std::string_view{} : trimSpace(tag.substr(space + 1));
        Part part;
        if (name == "t") {
            if (!argument.empty()) return bad("<t> без аргумента");
            part.kind = Kind::timestamp;
        } else if (name == "b") {
            // Requiring 0x and an even length of at least 4 yields at least one byte made of whole
            // digit pairs. "0x0a1B" gives 0x0A 0x1B, while "0xabc" is refused for its odd length.
            if (argument.size() < 4 || argument[0] != '0' || (argument[1] != 'x' && argument[1] != 'X') ||
                argument.size() % 2 != 0)
                return bad("<b> ждёт 0x и чётное число шестнадцатеричных цифр");
            for (std::size_t i = 2; i < argument.size(); i += 2) {
                const auto high = hexDigit(argument[i]);
                const auto low = hexDigit(argument[i + 1]);
                if (!high || !low) return bad("<b> ждёт шестнадцатеричные цифры");
                part.bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
            }
            part.kind = Kind::bytes;
        } else if (name == "r" || name == "rd" || name == "rc") {
            const auto count = parseUint32(argument);
            // Each count is limited to 1…65507 on its own. The total is checked after the loop,
            // since tags that each fit can still add up to more.
            if (!count || *count == 0 || *count > kMaxSignatureSize)
                return bad("<" + std::string(name) + "> ждёт длину 1…65507");
            part.kind = name == "r" ? Kind::random : name == "rd" ? Kind::digits : Kind::letters;
            part.count = *count;
        } else {
            return bad("неизвестный <" + std::string(name) + ">");
        }
        packet.parts_.push_back(std::move(part));
    }
    if (packet.parts_.empty()) return Error{"пустой пакет-сигнатура"};
    if (packet.size() > kMaxSignatureSize) return Error{"пакет-сигнатура больше 65507 байт"};
    return packet;
}

std::size_t SignaturePacket::size() const {
    std::size_t total = 0;
    for (const Part &part : parts_) {
        switch (part.kind) {
        case Kind::bytes: total += part.bytes.size(); break;
        // Four bytes, the same as render writes for a timestamp.
        case Kind::timestamp: total += 4; break;
        default: total += part.count;
        }
    }
    return total;
}

std::vector<std::uint8_t> SignaturePacket::render() const {
    // 52 letters. randomBelow(52) keeps the index below the terminating NUL.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<std::uint8_t> out;
    out.reserve(size());
    for (const Part &part : parts_) {
        switch (part.kind) {
        case Kind::bytes: out.insert(out.end(), part.bytes.begin(), part.bytes.end()); break;
        case Kind::timestamp: {
            // The time is cut to 32 bits and written big-endian, so 0x01020304 becomes 01 02 03
            // 04.
            const auto now = static_cast<std::uint32_t>(std::time(nullptr));
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(now >> shift));
            break;
        }
        case Kind::random: {
            const std::size_t at = out.size();
            // The buffer grows first so that randomBytes can fill the new tail in place.
            out.resize(at + part.count);
            randomBytes({out.data() + at, part.count});
            break;
        }
        case Kind::digits:
            for (std::size_t i = 0; i < part.count; ++i)
                out.push_back(static_cast<std::uint8_t>('0' + randomBelow(10)));
            break;
        case Kind::letters:
            for (std::size_t i = 0; i < part.count; ++i)
                out.push_back(static_cast<std::uint8_t>(letters[randomBelow(52)]));
            break;
        }
    }
    return out;
}

bool Obfuscation::knows(std::string_view key) const {
    for (const char *name : kObfuscationKeys) {
        if (key == name) return true;
    }
    return false;
}

Status Obfuscation::set(std::string_view key, std::string_view value) {
    const std::string name(key);
    const char kind = key[0];
    // The slot comes from the key's digit: "h3" gives 2, "i5" gives 4 and "s1" gives 0. It is used
    // only by the h, i and s keys. The key is expected to be one that knows() accepts.
    const std::size_t slot = key.size() == 2 ? static_cast<std::size_t>(key[1] - '1') : 0;
    if (kind == 'h') {
        auto range = parseHeaderRange(value);
        if (!range) return wrap(name + ": ", range.error());
        headers[slot] = *range;
        return {};
    }
    if (kind == 'i') {
        if (value.empty()) {
            signatures[slot].reset();
            return {};
        }
        auto packet = SignaturePacket::parse(value);
        if (!packet) return wrap(name + ": ", packet.error());
        signatures[slot] = std::move(*packet);
        return {};
    }
    // The remaining keys, jc, jmin, jmax and s1…s4, are plain numbers. Their bounds are left to
    // validate.
    const auto number = parseUint32(value);
    if (!number) return Error{name + ": не число: " + quote(value)};
    if (key == "jc")
        jc = *number;
    else if (key == "jmin")
        jmin = *number;
    else if (key == "jmax")
        jmax = *number;
    else
        padding[slot] = *number;
    return {};
}

Status Obfuscation::validate(int mtu) const {
    if (jc > kMaxJunkCount) return Error{"jc: не больше 128, а не " + std::to_string(jc)};
    if (jmax > kMaxJunkSize) return Error{"jmax: не больше 1280, а не " + std::to_string(jmax)};
    if (jmin > jmax) return Error{"jmin " + std::to_string(jmin) + " больше jmax " + std::to_string(jmax)};
    for (std::size_t i = 0; i < padding.size(); ++i) {
        // The sum is widened to 64 bits so that a huge padding cannot wrap. Each type's padding
        // plus its message size must fit the MTU.
        if (std::uint64_t{padding[i]} + kMessageSizes[i] > static_cast<std::uint64_t>(mtu))
            return Error{"s" + std::to_string(i + 1) + ": сообщение с дополнением " + std::to_string(padding[i]) +
                         " не помещается в MTU " + std::to_string(mtu)};
    }
    // 56 is the difference between the initiation and response sizes. s2 = s1 + 56 gives both
    // framed messages one length, the error the error text names.
    if (std::uint64_t{padding[0]} + 56 == padding[1])
        return Error{"s1 + 56 = s2: начало рукопожатия и ответ неразличимы по размеру"};
    for (std::size_t i = 0; i < headers.size(); ++i) {
        for (std::size_t j = i + 1; j < headers.size(); ++j) {
            // Closed ranges intersect when each starts no later than the other ends. [1,5] and
            // [5,9] overlap at 5, while [1,4] and [5,9] do not. Disjoint ranges let classify map a
            // header value to a single type.
            if (headers[i].low <= headers[j].high && headers[j].low <= headers[i].high)
                return Error{"h" + std::to_string(i + 1) + " и h" + std::to_string(j + 1) + " пересекаются"};
        }
    }
    return {};
}

std::vector<std::vector<std::uint8_t>> Obfuscation::preludeDatagrams() const {
    std::vector<std::vector<std::uint8_t>> datagrams;
    // Set signatures go in i1…i5 order and unset ones are skipped. Each call renders them anew, so
    // their random parts differ every time.
    for (const auto &signature : signatures) {
        if (signature) datagrams.push_back(signature->render());
    }
    for (std::uint32_t i = 0; i < jc; ++i) {
        // jmin 40 and jmax 70 give 40 plus randomBelow(31).
        std::vector<std::uint8_t> junk(jmin + randomBelow(jmax - jmin + 1));
        randomBytes(junk);
        datagrams.push_back(std::move(junk));
    }
    return datagrams;
}

std::optional<Obfuscation::Received> Obfuscation::classify(std::span<std::uint8_t> datagram) const {
    // Types are tried in this order and the first whose size and header both fit wins.
    for (const MessageType type :
         {MessageType::initiation, MessageType::response, MessageType::cookieReply, MessageType::transport}) {
        const std::size_t i = index(type);
        const std::size_t framed = padding[i] + kMessageSizes[i];
        // Transport messages vary in length, so only a minimum is required. The other types must
        // match their padded size exactly.
        const bool sizeFits = type == MessageType::transport ? datagram.size() >= framed : datagram.size() == framed;
        if (!sizeFits) continue;
        // The returned message is a view into the datagram just past the padding. The padding
        // bytes themselves are never checked.
        const auto message = datagram.subspan(padding[i]);
        if (headers[i].contains(readLe32(message.data()))) return Received{type, message};
    }
    return std::nullopt;
}

} // namespace burrowd::awg
