/*
 * Every helper here except the byte-level ones is built on one UTF-8 decoder that reads a code
 * point at a position and advances by its byte length. Malformed bytes decode to a sentinel, and
 * each caller chooses how to handle it: trimming stops there, and quoting shows the byte as an
 * escape. Case folding, list splitting and hex encoding work on plain bytes.
 */
#include "support/text.h"

#include <cstdint>
#include <cstdio>

namespace burrowd {
namespace {

// Above U+10FFFF, so no valid decode can return it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at text[pos]; sets length to the bytes taken (1 for an invalid byte).
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t &length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t need;
    char32_t cp;
    char32_t min;
    // The lead byte's high bits give the sequence length; 0xC3, for example, starts a two-byte
    // form and keeps its low five bits, 0x03. A continuation byte or 0xF8 and above as a lead
    // falls through to invalid.
    if ((lead & 0xE0) == 0xC0) {
        need = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else
        return kInvalid;
    for (std::size_t i = 1; i <= need; ++i) {
        // A sequence cut off by the end of the text, or a byte that is not 10xxxxxx, makes it
        // invalid with length still 1, so callers resume at the next byte; for "\xC3\xA9" the loop
        // yields (0x03 << 6) | 0x29 = 0xE9.
        if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80) return kInvalid;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past the Unicode range
    // and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    length = need + 1;
    return cp;
}

bool isSpace(char32_t c) {
    switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

// Characters that print as themselves inside a quoted message.
bool isPrintable(char32_t c) {
    if (c == U' ') return true;
    // Controls, DEL, the C1 range and the no-break space at 0xA0 are escaped.
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return false;
    if (c == 0xAD || c == 0x061C || c == 0x180E || c == 0xFEFF) return false;
    if (isSpace(c)) return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;
    // Catches the FFFE and FFFF noncharacters of every plane, such as 0x1FFFE, and the interlinear
    // annotation controls.
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFFF9 && c <= 0xFFFB)) return false;
    if (c >= 0xF0000) return false;
    return true;
}

} // namespace

std::string_view trimSpace(std::string_view text) {
    // Leading side: decode forward.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length;
        const char32_t c = decodeAt(text, start, length);
        if (c == kInvalid || !isSpace(c)) break;
        start += length;
    }
    // Trailing side: step back to each sequence's lead byte.
    std::size_t end = text.size();
    while (end > start) {
        // Walks back over at most three continuation bytes, never past start, to find where the
        // last sequence begins.
        std::size_t lead = end - 1;
        while (lead > start && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
        std::size_t length;
        const char32_t c = decodeAt(text, lead, length);
        // The sequence must end exactly at end: a trailing "\xC2\xA0" decodes from end-2 to U+00A0
        // with length 2 and is trimmed, while a stray continuation byte stops the trim.
        if (c == kInvalid || lead + length != end || !isSpace(c)) break;
        end = lead;
    }
    return text.substr(start, end - start);
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string quote(std::string_view text) {
    std::string out = "\"";
    char buffer[16];
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length;
        const char32_t c = decodeAt(text, pos, length);
        // An undecodable byte is shown as \xNN and only that byte is consumed, so the bytes 'a',
        // 0xFF come out as "a\xff".
        if (c == kInvalid) {
            std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[pos]));
            out += buffer;
        } else if (c == U'"' || c == U'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (isPrintable(c)) {
            out.append(text.substr(pos, length));
        } else {
            switch (c) {
            case U'\a': out += "\\a"; break;
            case U'\b': out += "\\b"; break;
            case U'\f': out += "\\f"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\v': out += "\\v"; break;
            default:
                if (c < 0x80)
                    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
                else if (c < 0x10000)
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                else
                    std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
                out += buffer;
            }
        }
        pos += length;
    }
    out += '"';
    return out;
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // With no comma left, a length of npos takes the rest of the text.
        const std::string_view piece =
            trimSpace(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        // Empty pieces are dropped, so " a, ,b ," gives {"a", "b"} and empty input gives no
        // pieces.
        if (!piece.empty()) pieces.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

std::string hexLower(const unsigned char *data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, so bytes 0xAB 0x01 give "ab01".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

} // namespace burrowd
