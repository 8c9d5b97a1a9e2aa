/*
 * Declares the QML-facing home screen object: a required context, the selected tab, and read-only
 * properties grouped by screen part. Every read-only property notifies through changed except
 * clockText, which has its own clockChanged, so the per-second tick does not make QML reread the
 * rest. The invokable actions hand their work to detached tasks; notice carries short results back
 * for the snack bar.
 */
#pragma once

#include "async/task.h"
#include "screens/app_context.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velto {

// Only declared here, since the header uses it only in a return type.
struct TrafficUsage;

// The home screen's behaviour: the selected tab and the layout, and what each part shows
// (texts, colours, which button) from the application state, in its language.
class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velto::AppContext *context READ context WRITE setContext NOTIFY contextChanged REQUIRED)
    Q_PROPERTY(int selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    // Connect button, status line, clock.
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(bool showClock READ showClock NOTIFY changed)
    Q_PROPERTY(QString clockText READ clockText NOTIFY clockChanged)
    // Probe line.
    Q_PROPERTY(QString probeText READ probeText NOTIFY changed)
    Q_PROPERTY(QColor probeColor READ probeColor NOTIFY changed)
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY changed)
    Q_PROPERTY(bool showCheck READ showCheck NOTIFY changed)
    // Location card and the messages of the home tab.
    Q_PROPERTY(bool hasLocation READ hasLocation NOTIFY changed)
    Q_PROPERTY(QString locationName READ locationName NOTIFY changed)
    Q_PROPERTY(QString locationFlag READ locationFlag NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Subscription card.
    Q_PROPERTY(QString subTitle READ subTitle NOTIFY changed)
    Q_PROPERTY(QString subLine READ subLine NOTIFY changed)
    Q_PROPERTY(bool endsSoon READ endsSoon NOTIFY changed)
    Q_PROPERTY(QColor subBorder READ subBorder NOTIFY changed)
    Q_PROPERTY(SubButton subButton READ subButton NOTIFY changed)
    Q_PROPERTY(QString subButtonText READ subButtonText NOTIFY changed)
    // Traffic block.
    Q_PROPERTY(bool showTraffic READ showTraffic NOTIFY changed)
    Q_PROPERTY(bool trafficUnlimited READ trafficUnlimited NOTIFY changed)
    Q_PROPERTY(bool trafficLoading READ trafficLoading NOTIFY changed)
    Q_PROPERTY(QString usageText READ usageText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QColor trafficColor READ trafficColor NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QColor remainingColor READ remainingColor NOTIFY changed)
    // Locations tab, modes tab, settings tab, app bar.
    Q_PROPERTY(QVariantList locations READ locations NOTIFY changed)
    Q_PROPERTY(bool locationsEnabled READ locationsEnabled NOTIFY changed)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
    Q_PROPERTY(bool adblock READ adblock NOTIFY changed)
    Q_PROPERTY(bool hasReferral READ hasReferral NOTIFY changed)
    Q_PROPERTY(bool supportUnread READ supportUnread NOTIFY changed)
    Q_PROPERTY(QString supportTooltip READ supportTooltip NOTIFY changed)

public:
    // Which subscription button shows. Trial offers the free trial; RenewFilled is the urgent
    // renew when the subscription ends soon; RenewTonal is the ordinary renew; GetSub is for
    // having none.
    enum class SubButton { Trial, RenewFilled, RenewTonal, GetSub };
    Q_ENUM(SubButton)

    static constexpr double kWideFrom = 760;

    // Only sets up the one-second clock timer; nothing shows until a context is set.
    explicit HomeController(QObject *parent = nullptr);

    AppContext *context() const { return context_; }
    // Rewires the state's changed signal to this object and refreshes every property, including
    // when set to null.
    void setContext(AppContext *context);
    int selectedTab() const { return selectedTab_; }
    // Accepts 0 to 3 only; other values and the current tab are ignored without a signal.
    void setSelectedTab(int tab);
    // Navigation rail from 760 logical pixels, bottom bar below.
    Q_INVOKABLE bool isWide(double width) const { return width >= kWideFrom; }
    // Elapsed seconds as hours (not wrapped at 24), minutes and seconds: 27:05:09.
    static QString clockText(qint64 seconds);

    bool connected() const;
    bool busy() const;
    QString buttonLabel() const;
    QString statusText() const;
    QColor statusColor() const;
    bool showClock() const;
    // Elapsed time since the connection started, empty while the clock is hidden.
    QString clockText() const;
    QString probeText() const;
    QColor probeColor() const;
    QString switchLabel() const;
    bool showCheck() const;
    bool hasLocation() const;
    QString locationName() const;
    QString locationFlag() const;
    bool offline() const;
    QString errorText() const;
    QString subTitle() const;
    QString subLine() const;
    // True for an active, unfrozen subscription with 3 days or fewer left.
    bool endsSoon() const;
    QColor subBorder() const;
    // Chosen in priority order: trial without an active subscription, then urgent renew, then
    // ordinary renew, then get one.
    SubButton subButton() const;
    QString subButtonText() const;
    bool showTraffic() const;
    bool trafficUnlimited() const;
    bool trafficLoading() const;
    QString usageText() const;
    // Used share of the traffic limit, 0 without usage data; 0.8 and 0.9 are the colour
    // thresholds.
    double progress() const;
    QString progressValue() const;
    QColor trafficColor() const;
    QString remainingText() const;
    QColor remainingColor() const;
    // One map per location with title, flag, description, kind and whether it is current.
    QVariantList locations() const;
    bool locationsEnabled() const;
    bool autoConnect() const;
    bool adblock() const;
    bool hasReferral() const;
    bool supportUnread() const;
    QString supportTooltip() const;

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void selectLocation(int index);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void activateTrial();
    Q_INVOKABLE void refreshTraffic();
    Q_INVOKABLE void checkConnection();
    Q_INVOKABLE void applySuggestion();
    Q_INVOKABLE void setAutoConnect(bool value);
    Q_INVOKABLE void setAdblock(bool value);
    // The support screen opens, and later closes: replies read there clear the badge.
    Q_INVOKABLE void supportOpening();
    Q_INVOKABLE void supportClosed();

    // The traffic refresh as an awaitable task; refreshTraffic starts it detached. Failures become
    // a notice instead of an exception.
    Task<> runRefreshTraffic();

signals:
    void contextChanged();
    void selectedTabChanged();
    // One signal for all state-derived properties, emitted for each state change and for a context
    // change.
    void changed();
    // Emitted each second while the clock shows, and on each state change.
    void clockChanged();
    // A short message for the snack bar.
    void notice(const QString &text);

private:
    // Null without a context; every getter checks it before reading.
    AppState *state() const { return context_ ? &context_->state() : nullptr; }
    QString t(QStringView key) const;
    std::optional<TrafficUsage> usage() const;
    bool active() const;
    bool frozen() const;
    bool trialOffered() const;
    QString gb(double amount) const;
    void onStateChanged();

    // Becomes null by itself if the context is destroyed, so state() never returns a dangling
    // reference.
    QPointer<AppContext> context_;
    int selectedTab_ = 0;
    // Runs only while showClock holds.
    QTimer clock_;
};

} // namespace velto
