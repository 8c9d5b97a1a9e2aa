#pragma once

#include "api/server_status.h"
#include "ui/page_controller.h"
#include "theme/tone.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace velto {

// The server status page: the network's summary and each group's directions, from the status
// feed, fetched when the page opens and on request. Any failure shows the failure view.
class ServerStatusController : public PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Phase phase READ phase NOTIFY snapshotChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY snapshotChanged)
    Q_PROPERTY(velto::tone::Tone stateTone READ stateTone NOTIFY snapshotChanged)
    Q_PROPERTY(QString detailLine READ detailLine NOTIFY snapshotChanged)
    Q_PROPERTY(QString updatedLine READ updatedLine NOTIFY snapshotChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY snapshotChanged)

public:
    enum class Phase { Loading, Failed, Ready };
    Q_ENUM(Phase)
    using Fetch = std::function<Task<ServerStatusSnapshot>()>;

    using PageController::PageController;
    ~ServerStatusController() override;

    Phase phase() const { return phase_; }
    QString headline() const;
    Tone stateTone() const;
    QString detailLine() const;
    QString updatedLine() const;
    // The groups as one list, so that the view builds only the rows on screen: each group's
    // {kind: "title", title}, then its directions as {kind: "item", name, health, tone, latency,
    // uptime, last}; `last` marks the group's last row. Empty groups are left out.
    QVariantList rows() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openDetails() const;

    // Where the snapshots come from; by default the feed of the settings, for this page alone.
    void setFeed(Fetch fetch) { fetch_ = std::move(fetch); }
    // The feed's Russian group titles in the user's language; any other title as it is.
    static QString groupTitle(const QString &title, const S &strings);

signals:
    void snapshotChanged();

protected:
    void contextSet() override;

private:
    Task<> load(int generation);
    bool partial() const;

    Fetch fetch_;
    std::unique_ptr<ServerStatusApi> feed_;
    Phase phase_ = Phase::Loading;
    std::optional<ServerStatusSnapshot> snapshot_;
    int generation_ = 0;
};

} // namespace velto
