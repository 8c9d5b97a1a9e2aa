// The program's command-line arguments for the app, converted from UTF-16 to UTF-8.
#pragma once

#include <string>
#include <vector>

namespace velto::runner {

// At most 32,767 code units of the text are taken; invalid UTF-16 yields an empty text.
std::string Utf8FromUtf16(const wchar_t *text);

// The arguments after the program name, each converted as above.
std::vector<std::string> CommandLineArguments();

} // namespace velto::runner
