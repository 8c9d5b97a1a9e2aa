#pragma once

#include <cstdio>

namespace velto::cli {

bool isTerminal(std::FILE *stream);

// Turns the terminal's echo off for its lifetime (when asked to), so a typed password stays
// off the screen.
class EchoOff {
public:
    explicit EchoOff(bool active);
    ~EchoOff();
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool active_;
    unsigned long saved_ = 0;
};

} // namespace velto::cli
