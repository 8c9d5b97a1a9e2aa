/*
 * Converts the process command line to UTF-8. Windows splits it into UTF-16 arguments, and each
 * one is measured, sized and then converted.
 */
#include "utf8_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace velto::runner {

namespace {
constexpr size_t kMaxArgumentUnits = 32767;
}

std::string Utf8FromUtf16(const wchar_t *text) {
    const int units = static_cast<int>(wcsnlen(text, kMaxArgumentUnits));
    if (units == 0) return {};
    // The first call has no buffer and only returns the byte count needed; for example, "é" is one
    // UTF-16 unit and two UTF-8 bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, utf8.data(), bytes, nullptr, nullptr) != bytes)
        return {};
    return utf8;
}

std::vector<std::string> CommandLineArguments() {
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> utf8;
    if (!arguments) return utf8;
    // Index 0 is the program name, so it is skipped.
    for (int i = 1; i < count; ++i) utf8.push_back(Utf8FromUtf16(arguments[i]));
    LocalFree(arguments);
    return utf8;
}

} // namespace velto::runner
