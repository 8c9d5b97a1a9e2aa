#pragma once

#include <QLoggingCategory>

// One category per subsystem, so QT_LOGGING_RULES can turn each on ("velto.api.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcVpn)
// What the AmneziaWG helper prints.
Q_DECLARE_LOGGING_CATEGORY(lcHelper)
Q_DECLARE_LOGGING_CATEGORY(lcState)
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
Q_DECLARE_LOGGING_CATEGORY(lcTasks)
Q_DECLARE_LOGGING_CATEGORY(lcUi)

#include <QString>
#include <QStringList>

namespace velto {

// From now on, every message of the process goes on to the handler that was there before (the
// terminal) with its secrets hidden: for a front that keeps no log file of its own.
void hideSecretsInEveryMessage();

// While one lives, every log line shows "<hidden>" in place of its texts, even where no log
// file hides secrets (the terminal, a test). For calls into the platform that print what they
// were given: a URL opener prints the link it could not open, and some links carry a secret.
class HiddenFromLog {
public:
    explicit HiddenFromLog(QStringList secrets);
    ~HiddenFromLog();
    HiddenFromLog(const HiddenFromLog &) = delete;
    HiddenFromLog &operator=(const HiddenFromLog &) = delete;

private:
    QStringList secrets_;
};

} // namespace velto
