#pragma once
// The device's error reports: "ERROR: <prefix>YYYY/MM/DD HH:MM:SS message", one line each.

#include <functional>
#include <string>
#include <string_view>

namespace burrowd::awg {

class Logger {
public:
    using Sink = std::function<void(const std::string &line)>;
    Logger() = default; // discards everything
    Logger(Sink sink, std::string prefix) : sink_(std::move(sink)), prefix_(std::move(prefix)) {}
    void error(std::string_view message) const;

private:
    Sink sink_;
    std::string prefix_;
};

} // namespace burrowd::awg
