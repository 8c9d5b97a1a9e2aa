#pragma once

#include "api/account_client.h"
#include "app_state.h"
#include "diagnostics/diagnostics_report.h"
#include "platform/settings.h"
#include "platform/url_opener.h"
#include "vpn/awg_launcher.h"
#include "vpn/latency/latency_prober.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velto {

// What every page is built with: the application state, the account service, the deployment
// settings, the way web pages are opened, this device's identifier and the clipboard. The root
// view hands it to each page it shows.
class AppContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(velto::AppState *state READ statePointer CONSTANT)

public:
    // Opens a web page; false when it could not be opened.
    using UrlOpener = std::function<bool(const QUrl &)>;
    // Puts a text on the clipboard.
    using ClipboardWriter = std::function<void(const QString &)>;

    AppContext(AppState &state, AccountClient &account, Settings settings, UrlOpener openUrl = openInBrowser,
               QObject *parent = nullptr)
        : QObject(parent), state_(state), account_(account), settings_(std::move(settings)),
          openUrl_(std::move(openUrl)) {}

    AppState &state() const { return state_; }
    AccountClient &account() const { return account_; }
    const Settings &settings() const { return settings_; }
    const UrlOpener &openUrl() const { return openUrl_; }
    // The identifier this device sends to the service ("X-Hwid"); empty when unknown.
    const QString &deviceId() const { return deviceId_; }
    void setDeviceId(QString id) { deviceId_ = std::move(id); }
    const ClipboardWriter &copyText() const { return copyText_; }
    void setCopyText(ClipboardWriter writer) { copyText_ = std::move(writer); }
    // The log file that the diagnostics report quotes; none: the report goes without.
    void setLog(const RotatingLogFile *log) { log_ = log; }
    QString diagnostics() const { return DiagnosticsReport(settings_, state_, log_).text(); }
    // Measures one location's latency: the real measurements unless a test gives its own.
    LatencyProber::Measure measureLatency() const {
        if (measureLatency_) return measureLatency_;
        return LatencyProber::measureWith(AwgLauncher::helperPath(settings_.helper));
    }
    void setMeasureLatency(LatencyProber::Measure measure) { measureLatency_ = std::move(measure); }

private:
    AppState *statePointer() const { return &state_; }

    AppState &state_;
    AccountClient &account_;
    Settings settings_;
    UrlOpener openUrl_;
    QString deviceId_;
    const RotatingLogFile *log_ = nullptr;
    LatencyProber::Measure measureLatency_;
    ClipboardWriter copyText_ = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
};

} // namespace velto
