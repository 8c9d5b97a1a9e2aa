#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslServer>
#include <QTemporaryDir>
#include <QUrl>

namespace velto::testing {

// A small HTTPS server on 127.0.0.1 for tests, with its own self-signed certificate
// (caFile() is what the client must trust). Each path answers as its route says; unknown
// paths answer 404. Every request head is kept for inspection.
class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    struct Route {
        enum class Kind { Respond, StallHead, StallBody };
        Kind kind = Kind::Respond;
        int status = 200;
        QByteArray body;
    };

    HttpsTestServer();

    void route(const QByteArray &path, Route route) { routes_[path] = route; }
    QUrl url(const QByteArray &path) const;
    QString caFile() const;
    quint16 port() const { return server_.serverPort(); }
    // The raw request heads received for a path, oldest first.
    QList<QByteArray> requests(const QByteArray &path) const { return requests_.value(path); }

private:
    void serve(QSslSocket *socket);
    void answer(QSslSocket *socket, const QByteArray &head);

    QTemporaryDir dir_;
    QSslServer server_;
    QMap<QByteArray, Route> routes_;
    QMap<QByteArray, QList<QByteArray>> requests_;
};

} // namespace velto::testing
