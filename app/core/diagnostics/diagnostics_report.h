#pragma once

#include "app_state.h"
#include "log/log_file.h"
#include "platform/settings.h"

#include <QString>

namespace velto {

// What support needs to see a user's trouble, in one text to paste: the version and system, the
// settings, the state, the recent log and the AmneziaWG helper's last words. Every secret is
// hidden, whatever path it came by.
class DiagnosticsReport {
public:
    static constexpr int kLogLines = 200;
    static constexpr int kHelperLines = 40;

    // log: none where the process keeps no log file.
    DiagnosticsReport(const Settings &settings, const AppState &state, const RotatingLogFile *log)
        : settings_(settings), state_(state), log_(log) {}

    QString text() const;

private:
    const Settings &settings_;
    const AppState &state_;
    const RotatingLogFile *log_;
};

} // namespace velto
