/*
 * Starts the fake desktop helper, collects each line it prints, and lets a test wait for a line or
 * list them. The helper's stderr is forwarded to the test's own, and the destructor kills the
 * process.
 */
#pragma once

#include "gate.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

namespace velto::testing {

// The fake desktop's process and what it printed.
class FakeDesktop {
public:
    explicit FakeDesktop(const QStringList &arguments) {
        process_.setProgram(QStringLiteral(FAKE_DESKTOP));
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Only whole lines are taken. A partial line stays in QProcess's buffer until its newline
        // arrives, and chopped(1) drops that newline.
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).chopped(1);
        });
        process_.start();
    }
    ~FakeDesktop() {
        process_.kill();
        // Waits up to five seconds so the child is reaped before the QProcess is destroyed.
        process_.waitForFinished(5000);
    }
    // Matches any line received so far, so a line printed before the call also counts.
    bool saw(const QString &prefix) {
        return waitUntil([&] {
            for (const QString &line : std::as_const(lines_))
                if (line.startsWith(prefix)) return true;
            return false;
        });
    }
    // Does not wait: it returns matching lines already received, with the prefix removed.
    QStringList lines(const QString &prefix) const {
        QStringList found;
        for (const QString &line : lines_)
            if (line.startsWith(prefix)) found << line.mid(prefix.size());
        return found;
    }

private:
    QProcess process_;
    QStringList lines_;
};

} // namespace velto::testing
