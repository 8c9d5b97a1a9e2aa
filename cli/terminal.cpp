/*
 * Tells whether a stdio stream is a terminal, and turns the echo of standard input off for an
 * EchoOff's lifetime when it is active. The constructor saves the console mode or the termios
 * local flags before clearing the echo bit, and the destructor writes the saved value back.
 */
#include "terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace velto::cli {

bool isTerminal(std::FILE *stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

EchoOff::EchoOff(bool active) : active_(active) {
    if (!active_) return;
#if defined(_WIN32)
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    saved_ = mode;
    SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
#else
    termios mode{};
    ::tcgetattr(STDIN_FILENO, &mode);
    // The whole local-flags word is kept, so the destructor restores every local flag, not only
    // echo.
    saved_ = mode.c_lflag;
    mode.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
#endif
}

EchoOff::~EchoOff() {
    if (!active_) return;
#if defined(_WIN32)
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), DWORD(saved_));
#else
    termios mode{};
    ::tcgetattr(STDIN_FILENO, &mode);
    mode.c_lflag = tcflag_t(saved_);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
#endif
}

} // namespace velto::cli
