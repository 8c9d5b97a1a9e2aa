#pragma once
// Text helpers shared by the configuration reader and the device's configuration text.

#include <string>
#include <string_view>
#include <vector>

namespace burrowd {

// Trims white space as Unicode defines it (ASCII and the UTF-8 encoded space characters);
// a byte-order mark is not white space.
std::string_view trimSpace(std::string_view text);

// Lowers ASCII letters; keys and section names are ASCII.
std::string lowerAscii(std::string_view text);

// Double-quoted with escapes for anything unprintable, so odd bytes in a message stay visible.
std::string quote(std::string_view text);

// Splits at every ",", trims each piece and drops the empty ones.
std::vector<std::string> splitList(std::string_view text);

std::string hexLower(const unsigned char *data, std::size_t size);

} // namespace burrowd
