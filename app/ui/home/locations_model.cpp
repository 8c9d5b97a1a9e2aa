/*
 * Turns the state's location list into list-model rows for the locations tab and keeps them in
 * step with the state. setState connects sync to the state's changed signal. sync rebuilds the
 * rows through rowsOfState, then either resets the model or signals changes to the CurrentRole of
 * single rows, and then rechecks the selectable flag. select passes a row index back to the state,
 * and only while the VPN is disconnected.
 */
#include "ui/home/locations_model.h"

#include "format/format.h"
#include "widgets/flags.h"

#include <algorithm>

namespace velto {

void LocationsModel::setState(AppState *state) {
    if (state_ == state) return;
    // Drops every connection from the old state to this model, so a replaced state no longer
    // triggers sync.
    if (state_) disconnect(state_, nullptr, this, nullptr);
    state_ = state;
    if (state_) connect(state_, &AppState::changed, this, &LocationsModel::sync);
    // Runs even when the new state is null, which empties the rows.
    sync();
    emit stateChanged();
}

bool LocationsModel::selectable() const { return state_ && state_->vpnState() == VpnState::Disconnected; }

std::vector<LocationsModel::Row> LocationsModel::rowsOfState() const {
    std::vector<Row> rows;
    if (!state_) return rows;
    for (const Location &l : state_->locations()) {
        const SplitFlag split = splitFlag(l.name);
        // current is true for the row whose name matches the state's chosen location; when no
        // location is chosen, no row is current. A location without a flag code gets empty text.
        rows.push_back({l.name, split.name, split.code.value_or(QString()), l.serverDescription,
                        format::kindName(l.kind), state_->location() && state_->location()->name == l.name});
    }
    return rows;
}

// The state notifies for every change of anything; rows are replaced only when the list
// changed, and a new current location only touches its rows, so the view keeps its place.
void LocationsModel::sync() {
    std::vector<Row> fresh = rowsOfState();
    // Every field except current is compared, so a change to any of them, or a different length,
    // counts as a new list.
    const bool sameNames = fresh.size() == rows_.size() &&
                           std::equal(fresh.begin(), fresh.end(), rows_.begin(), [](const Row &a, const Row &b) {
                               return a.name == b.name && a.title == b.title && a.description == b.description &&
                                      a.kind == b.kind && a.flag == b.flag;
                           });
    if (!sameNames) {
        const int before = count();
        beginResetModel();
        rows_ = std::move(fresh);
        endResetModel();
        // count is compared around the reset so that countChanged fires only when the length
        // differs: five rows replaced by five other rows emit no countChanged.
        if (before != count()) emit countChanged();
    } else {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].current == fresh[i].current) continue;
            rows_[i].current = fresh[i].current;
            const QModelIndex at = index(int(i));
            emit dataChanged(at, at, {CurrentRole});
        }
    }
    // selectable follows the VPN state, which can change while the list stays the same, so it is
    // rechecked on every sync.
    if (selectable_ != selectable()) {
        selectable_ = selectable();
        emit selectableChanged();
    }
}

// A flat list: only the invalid root index has children.
int LocationsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant LocationsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const Row &row = rows_[std::size_t(index.row())];
    switch (role) {
    case TitleRole: return row.title;
    case FlagRole: return row.flag;
    case DescriptionRole: return row.description;
    case KindRole: return row.kind;
    case CurrentRole: return row.current;
    }
    return {};
}

QHash<int, QByteArray> LocationsModel::roleNames() const {
    return {{TitleRole, "title"}, {FlagRole, "flag"}, {DescriptionRole, "description"}, {KindRole, "kind"},
            {CurrentRole, "current"}};
}

void LocationsModel::select(int row) {
    // The index is checked against the state's current list rather than rows_; a null state
    // already fails selectable().
    if (!selectable() || row < 0 || row >= int(state_->locations().size())) return;
    const Location chosen = state_->locations()[std::size_t(row)];
    state_->select(chosen);
}

} // namespace velto
