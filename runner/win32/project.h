// What the runner hands the app's engine: where the app library is and the program's arguments.
// The toolkit needs no separate Unicode data or asset folder: Qt carries its own and the app's
// views are compiled into the library.
#pragma once

#include <string>
#include <vector>

namespace velto::runner {

struct Project {
    // Relative to the executable's folder, never to the current folder.
    std::wstring appLibrary = L"data\\app.dll";
    std::vector<std::string> arguments;
};

} // namespace velto::runner
