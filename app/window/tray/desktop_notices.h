#pragma once

#include "app_state.h"
#include "tray/notifier.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>

namespace velto {

// Which desktop notifications the state calls for: the tunnel dropped without the user asking,
// the connection check suggests another location, the subscription ends within three days
// (once per end date, across starts). Each kind follows its switch in the preferences.
class DesktopNotices : public QObject {
    Q_OBJECT

public:
    static constexpr int kEndingWithinDays = 3;

    DesktopNotices(AppState &state, Notifier &notifier, std::function<QDate()> today = &QDate::currentDate,
                   QObject *parent = nullptr);

private:
    void onChanged();
    void onDropped();
    void checkSuggestion();
    void checkEnding();

    AppState &state_;
    Notifier &notifier_;
    std::function<QDate()> today_;
    // The suggestion already announced, so a rebuild of the same state does not repeat it.
    QString suggested_;
};

} // namespace velto
