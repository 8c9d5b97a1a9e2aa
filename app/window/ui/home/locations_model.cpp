/*
 * Mirrors the connection's location list into rows for the locations tab and keeps them in step
 * with the state, the language and the latency prober. Every change signal leads to sync, which
 * rebuilds the rows and then either resets the model or updates single rows. Measuring asks the
 * prober, whose changed signal leads back into sync. A measurement needs an active list, a context
 * and a non-empty list.
 */
#include "ui/home/locations_model.h"

#include "format/format.h"
#include "theme/flags.h"

#include <algorithm>

namespace velto {

LocationsModel::~LocationsModel() = default;

void LocationsModel::setState(AppState *state) {
    if (state_ == state) return;
    // Drops every connection from the old state's own signals to this model before wiring up the
    // new one.
    if (state_) disconnect(state_, nullptr, this, nullptr);
    state_ = state;
    if (state_) {
        const ConnectionState *connection = &state_->connection();
        connect(connection, &ConnectionState::locationsChanged, this, &LocationsModel::sync);
        connect(connection, &ConnectionState::locationChanged, this, &LocationsModel::sync);
        // Selectable or not.
        connect(connection, &ConnectionState::vpnStateChanged, this, &LocationsModel::sync);
        connect(state_, &AppState::languageChanged, this, &LocationsModel::sync);
    }
    // Syncing right away shows the new list, or empties it when the state is null.
    sync();
    emit stateChanged();
}

void LocationsModel::setContext(AppContext *context) {
    if (context_ == context) return;
    context_ = context;
    // A new context always gets a fresh prober, so figures measured through the old one are gone.
    prober_.reset();
    if (context_) {
        // The prober is given a callback that reports selectable() at the time it is called.
        prober_ = std::make_unique<LatencyProber>(context_->measureLatency(), [this] { return selectable(); });
        connect(prober_.get(), &LatencyProber::changed, this, &LocationsModel::sync);
    }
    // A new state syncs, which measures; the same state does not.
    AppState *state = context_ ? &context_->state() : nullptr;
    if (state_ != state)
        setState(state);
    else
        measure();
}

void LocationsModel::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    emit activeChanged();
    // Going inactive also calls measure, which then returns at once.
    measure();
}

bool LocationsModel::selectable() const { return state_ && state_->connection().vpnState() == VpnState::Disconnected; }

void LocationsModel::setSortByLatency(bool sort) {
    if (sortByLatency_ == sort) return;
    sortByLatency_ = sort;
    sync();
    emit sortByLatencyChanged();
}

std::optional<LatencyFigure> LocationsModel::figureOf(const QString &name) const {
    if (!prober_) return std::nullopt;
    const auto found = prober_->figures().find(name);
    if (found == prober_->figures().end()) return std::nullopt;
    return found->second;
}

QString LocationsModel::latencyText(const std::optional<LatencyFigure> &figure, const S &strings) {
    if (!figure) return {};
    // The outer optional says whether the location was measured; the inner value says whether the
    // measurement succeeded.
    if (!*figure) return QStringLiteral("— ");
    return QString::number(**figure) + u' ' + strings.t(u"milliseconds");
}

Tone LocationsModel::latencyTone(const std::optional<LatencyFigure> &figure) {
    if (!figure) return Tone::Normal;
    if (!*figure) return Tone::Danger;
    // Example: up to 150 ms is success, 151 to 399 is ordinary, and 400 or more is a warning.
    if (**figure <= kFastUpTo) return Tone::Success;
    return **figure < kSlowFrom ? Tone::Normal : Tone::Warning;
}

std::vector<LocationsModel::Row> LocationsModel::rowsOfState() const {
    std::vector<Row> rows;
    if (!state_) return rows;
    const S strings = S::of(state_->language());
    for (const Location &l : state_->connection().locations()) {
        const SplitFlag split = splitFlag(l.name);
        const auto figure = figureOf(l.name);
        // A row is current when its name matches the state's current location.
        rows.push_back({l.name, split.name, split.code.value_or(QString()), format::locationDescription(l, strings),
                        format::kindName(l.kind),
                        state_->connection().location() && state_->connection().location()->name == l.name,
                        latencyText(figure, strings), latencyTone(figure)});
    }
    // Example: A 80 ms, B failed, C unmeasured and D 40 ms sort as D, A, B, C. stable_sort keeps
    // equal ranks, such as two failures, in the state's order.
    if (sortByLatency_) {
        // Measured first, fastest on top; failures, then the unmeasured, keep the list's order.
        auto rank = [this](const Row &row) {
            const auto figure = figureOf(row.name);
            if (!figure) return std::pair{2, 0};
            if (!*figure) return std::pair{1, 0};
            return std::pair{0, **figure};
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) { return rank(a) < rank(b); });
    }
    return rows;
}

std::optional<Location> LocationsModel::fastest() const {
    if (!state_ || !prober_) return std::nullopt;
    return fastestLocation(state_->connection().locations(), prober_->figures());
}

QString LocationsModel::fastestTitle() const {
    const auto location = fastest();
    return location ? splitFlag(location->name).name : QString();
}

QString LocationsModel::fastestFlag() const {
    const auto location = fastest();
    return location ? splitFlag(location->name).code.value_or(QString()) : QString();
}

QString LocationsModel::fastestLatency() const {
    const auto location = fastest();
    if (!location || !state_) return {};
    return latencyText(figureOf(location->name), S::of(state_->language()));
}

Tone LocationsModel::fastestTone() const {
    const auto location = fastest();
    return location ? latencyTone(figureOf(location->name)) : Tone::Normal;
}

// The state notifies for every change of anything; rows are replaced only when the list or its
// order changed, and a new current location or figure only touches its rows, so the view keeps
// its place.
void LocationsModel::sync() {
    std::vector<Row> fresh = rowsOfState();
    // Compares only the rows' fixed texts; current, latency and tone are left to the per-row
    // update below. With sorting on, a new figure can move rows, which makes this false and forces
    // a reset.
    const bool sameRows = fresh.size() == rows_.size() &&
                          std::equal(fresh.begin(), fresh.end(), rows_.begin(), [](const Row &a, const Row &b) {
                              return a.name == b.name && a.title == b.title && a.description == b.description &&
                                     a.kind == b.kind && a.flag == b.flag;
                          });
    // Checks for the same names in any order. A reorder caused by sorting does not start a new
    // measurement, so a measurement's own results cannot set off another one.
    const bool sameNames =
        sameRows || (fresh.size() == rows_.size() &&
                     std::is_permutation(fresh.begin(), fresh.end(), rows_.begin(),
                                         [](const Row &a, const Row &b) { return a.name == b.name; }));
    if (!sameRows) {
        const int before = count();
        beginResetModel();
        rows_ = std::move(fresh);
        endResetModel();
        if (before != count()) emit countChanged();
    } else {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            QList<int> roles;
            if (rows_[i].current != fresh[i].current) roles << CurrentRole;
            if (rows_[i].latency != fresh[i].latency) roles << LatencyRole;
            if (rows_[i].tone != fresh[i].tone) roles << LatencyToneRole;
            if (roles.isEmpty()) continue;
            rows_[i] = fresh[i];
            const QModelIndex at = index(int(i));
            // Only the roles that changed are named, so the view keeps its rows and its scroll
            // position.
            emit dataChanged(at, at, roles);
        }
    }
    // Emitted on every sync, since any change to a figure or to the list can change the fastest
    // location.
    emit fastestChanged();
    if (selectable_ != selectable()) {
        selectable_ = selectable();
        emit selectableChanged();
        // Measures again each time the tunnel goes down and the list becomes selectable. When
        // selectability is unchanged, only a change in the set of names triggers a measurement.
        if (selectable_) measure();
    } else if (!sameNames) {
        measure();
    }
}

void LocationsModel::measure() {
    if (!active_ || !prober_ || !state_ || state_->connection().locations().empty()) return;
    startDetached(prober_->measure(state_->connection().locations()), "latency");
}

int LocationsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant LocationsModel::data(const QModelIndex &index, int role) const {
    // isValid rules out negative rows; the count check rules out rows past the end.
    if (!index.isValid() || index.row() >= count()) return {};
    const Row &row = rows_[std::size_t(index.row())];
    switch (role) {
    case TitleRole: return row.title;
    case FlagRole: return row.flag;
    case DescriptionRole: return row.description;
    case KindRole: return row.kind;
    case CurrentRole: return row.current;
    case LatencyRole: return row.latency;
    case LatencyToneRole: return QVariant::fromValue(row.tone);
    }
    return {};
}

QHash<int, QByteArray> LocationsModel::roleNames() const {
    return {{TitleRole, "title"},     {FlagRole, "flag"},       {DescriptionRole, "description"}, {KindRole, "kind"},
            {CurrentRole, "current"}, {LatencyRole, "latency"}, {LatencyToneRole, "latencyTone"}};
}

void LocationsModel::select(int row) {
    if (!selectable() || row < 0 || row >= count()) return;
    const QString name = rows_[std::size_t(row)].name;
    // The row is looked up by name in the state's list, because sorting can order rows differently
    // from the state. A name that is no longer there selects nothing.
    for (const Location &l : state_->connection().locations()) {
        if (l.name != name) continue;
        // state_->select is given a copy taken out of the list, not a reference into it.
        const Location chosen = l;
        state_->select(chosen);
        return;
    }
}

void LocationsModel::selectFastest() {
    if (!selectable()) return;
    // Nothing happens while connected or when no fastest location is known.
    if (const auto location = fastest()) state_->select(*location);
}

} // namespace velto
