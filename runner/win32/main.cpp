// velto_vpn.exe: the window the user starts. It hosts the app library's view in a window titled
// "Velto VPN", shown at the app's first frame, and runs the message loop until it is closed.
#include "debug_console.h"
#include "host_window.h"
#include "utf8_arguments.h"

#include <objbase.h>
#include <windows.h>

#include <cstdlib>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int) {
    // Started from a console, the program writes to it; under a debugger, to one of its own.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) velto::runner::OpenDebugConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    velto::runner::Project project;
    project.arguments = velto::runner::CommandLineArguments();
    velto::runner::HostWindow window(std::move(project));
    if (!window.Open(L"Velto VPN", {10, 10}, {430, 800})) return EXIT_FAILURE;
    window.SetQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    return EXIT_SUCCESS;
}
