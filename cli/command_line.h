#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velto::cli {

// One understood command line, read before any service starts: a typo must not wait for the
// keychain or fail on it.
struct CommandLine {
    QString command;
    QString argument; // the NAME of select, the EMAIL of login-email
    bool json = false;
    bool latency = false; // locations: each one's latency too
};

// Absent when the line is not understood: an unknown command, a missing or extra argument,
// or an option the command does not take.
std::optional<CommandLine> parseCommandLine(const QStringList &arguments);

// What `velto --help` prints.
QString usage();

} // namespace velto::cli
