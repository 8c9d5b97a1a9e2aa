#pragma once

#include "app_state.h"
#include "l10n/strings.h"
#include "ui/app_context.h"
#include "theme/tone.h"
#include "vpn/latency/latency_prober.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velto {

// Every location of the state, as the locations tab lists them, with its latency; changeable
// only while disconnected. Latency is measured while the list is shown and disconnected: when it
// comes into view, when it changes and after every disconnection.
class LocationsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velto::AppState *state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(velto::AppContext *context READ context WRITE setContext NOTIFY stateChanged)
    Q_PROPERTY(bool selectable READ selectable NOTIFY selectableChanged)
    // Whether the list is in view; figures are measured only then.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool sortByLatency READ sortByLatency WRITE setSortByLatency NOTIFY sortByLatencyChanged)
    Q_PROPERTY(bool hasFastest READ hasFastest NOTIFY fastestChanged)
    Q_PROPERTY(QString fastestTitle READ fastestTitle NOTIFY fastestChanged)
    Q_PROPERTY(QString fastestFlag READ fastestFlag NOTIFY fastestChanged)
    Q_PROPERTY(QString fastestLatency READ fastestLatency NOTIFY fastestChanged)
    Q_PROPERTY(velto::tone::Tone fastestTone READ fastestTone NOTIFY fastestChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        FlagRole,
        DescriptionRole,
        KindRole,
        CurrentRole,
        LatencyRole,
        LatencyToneRole
    };

    // Up to this many milliseconds a figure reads as good (success), up to kSlowFrom as
    // ordinary; from there on it is a warning; a failure is a danger.
    static constexpr int kFastUpTo = 150;
    static constexpr int kSlowFrom = 400;

    using QAbstractListModel::QAbstractListModel;
    ~LocationsModel() override;

    AppState *state() const { return state_; }
    // Without a context the list has no latency.
    void setState(AppState *state);
    AppContext *context() const { return context_; }
    void setContext(AppContext *context);
    bool selectable() const;
    bool active() const { return active_; }
    void setActive(bool active);
    int count() const { return int(rows_.size()); }
    bool sortByLatency() const { return sortByLatency_; }
    void setSortByLatency(bool sort);

    bool hasFastest() const { return fastest().has_value(); }
    QString fastestTitle() const;
    QString fastestFlag() const;
    QString fastestLatency() const;
    Tone fastestTone() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void select(int row);
    // Makes the location with the lowest figure the current one.
    Q_INVOKABLE void selectFastest();

    // How a figure reads ("— " for a failure, empty when not measured) and its tone.
    static QString latencyText(const std::optional<LatencyFigure> &figure, const S &strings);
    static Tone latencyTone(const std::optional<LatencyFigure> &figure);

signals:
    void stateChanged();
    void selectableChanged();
    void activeChanged();
    void countChanged();
    void sortByLatencyChanged();
    void fastestChanged();

private:
    struct Row {
        QString name, title, flag, description, kind;
        bool current = false;
        QString latency;
        Tone tone = Tone::Normal;
    };
    std::vector<Row> rowsOfState() const;
    std::optional<LatencyFigure> figureOf(const QString &name) const;
    std::optional<Location> fastest() const;
    void sync();
    void measure();

    QPointer<AppState> state_;
    QPointer<AppContext> context_;
    std::unique_ptr<LatencyProber> prober_;
    std::vector<Row> rows_;
    bool selectable_ = false;
    bool sortByLatency_ = false;
    bool active_ = false;
};

} // namespace velto
