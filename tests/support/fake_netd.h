#pragma once

#include "json/json.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace velto::testing {

// velto-netd's control protocol on a socket of its own, without the daemon: it checks every
// request as the daemon does (bad_request for anything outside the protocol, recorded in
// violations) and answers from a table.
class FakeNetd : public QObject {
    Q_OBJECT
public:
    // How the fake answers one op. By default: the protocol's success answer.
    struct Answer {
        QString error; // a failure code instead of success
        QString message = QStringLiteral("from the fake");
        bool silent = false; // no answer at all
        bool close = false;  // close the connection instead of answering
        std::string raw;     // this line instead of an answer (without the newline)
    };

    explicit FakeNetd(QString path, QObject *parent = nullptr);
    ~FakeNetd() override;

    const QString &path() const { return path_; }

    // By op ("hello", "connect", ...).
    std::map<std::string, Answer> answers;
    // Every request, in order of arrival.
    std::vector<Json> requests;
    QStringList violations;
    // The configuration of the tunnel that is up, if one is.
    bool tunnelUp() const { return static_cast<bool>(owner_); }
    // The kill switch's table, as the daemon keeps it: it outlives the tunnel and the
    // connection, and belongs to the uid that wanted it.
    struct Table {
        bool in = false;
        bool allowLan = false;
        qint64 owner = -1;
    };
    Table table;
    // The uid the fake takes every caller for (the daemon reads it with SO_PEERCRED).
    qint64 callerUid;
    QString config() const { return config_; }
    int connectionCount() const { return connectionCount_; }
    // Ops in order of arrival.
    QStringList ops() const;

    // The helper ended by itself: the connection that connected hears of it.
    void drop(const QString &message = QStringLiteral("burrowd exited with status 1"));
    // Closes every client connection, as a daemon that stops does.
    void closeAll();

private:
    void onLine(QLocalSocket *client, const QByteArray &line);
    void answer(QLocalSocket *client, const Json &reply);

    QString path_;
    QLocalServer server_;
    QPointer<QLocalSocket> owner_;
    qint64 ownerUid_ = -1;
    QString config_;
    int connectionCount_ = 0;
};

} // namespace velto::testing
