/*
 * Declares the list model behind the locations tab: a state pointer set from QML, the rows built
 * from that state, and the selectable and count properties that QML binds to. Each Row holds the
 * display strings of one location and whether it is the current one.
 */
#pragma once

#include "app_state.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velto {

// Every location of the state, as the locations tab lists them; changeable only while
// disconnected.
class LocationsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velto::AppState *state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool selectable READ selectable NOTIFY selectableChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // The roles start above Qt::UserRole so they do not clash with Qt's built-in roles; roleNames
    // maps them to the names QML uses.
    enum Role { TitleRole = Qt::UserRole + 1, FlagRole, DescriptionRole, KindRole, CurrentRole };

    using QAbstractListModel::QAbstractListModel;

    AppState *state() const { return state_; }
    void setState(AppState *state);
    bool selectable() const;
    int count() const { return int(rows_.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void select(int row);

signals:
    void stateChanged();
    void selectableChanged();
    void countChanged();

private:
    struct Row {
        QString name, title, flag, description, kind;
        bool current = false;
    };
    std::vector<Row> rowsOfState() const;
    void sync();

    // A QPointer, so a destroyed state reads as null instead of dangling.
    QPointer<AppState> state_;
    std::vector<Row> rows_;
    // The last value announced, so selectableChanged fires only when the value really changes.
    bool selectable_ = false;
};

} // namespace velto
