/*
 * Creates a self-signed EC certificate with the openssl tool in a temporary folder, then listens
 * for TLS on a loopback port chosen by the OS. Each accepted socket gets a heap buffer; whenever a
 * full request head has arrived, answer logs it under its path without the query and writes the
 * route's reply. Unknown paths answer 404, and stalling routes let a client's timeouts be tested.
 */
#include "https_test_server.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <stdexcept>

namespace velto::testing {
namespace {

// Only the status codes used here get their standard phrase; any other gets "Status".
QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

HttpsTestServer::HttpsTestServer() {
    const QString key = dir_.filePath("key.pem"), cert = dir_.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    // Throws when openssl is missing, runs longer than 30 s or exits with an error, so a test
    // fails at construction.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) throw std::runtime_error("openssl failed");

    QFile keyFile(key), certFile(cert);
    keyFile.open(QIODevice::ReadOnly);
    certFile.open(QIODevice::ReadOnly);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    // The server asks no certificate from clients.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (auto *socket = qobject_cast<QSslSocket *>(server_.nextPendingConnection())) serve(socket);
    });
    // Port 0 lets the OS pick; port() and url() read the chosen one.
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen");
}

QUrl HttpsTestServer::url(const QByteArray &path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port()) + QString::fromLatin1(path));
}

QString HttpsTestServer::caFile() const { return dir_.filePath("cert.pem"); }

void HttpsTestServer::serve(QSslSocket *socket) {
    // Parented to the server, so sockets still open are deleted with it.
    socket->setParent(this);
    auto *buffer = new QByteArray;
    // The buffer is owned by the connection and freed when its socket is destroyed.
    QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // One request at a time per connection: the client waits for each answer.
        for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
            const QByteArray head = buffer->left(end);
            buffer->remove(0, end + 4);
            answer(socket, head);
        }
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
}

void HttpsTestServer::answer(QSslSocket *socket, const QByteArray &head) {
    // The path is the second word of the request line: "GET /sub?x=1 HTTP/1.1" gives "/sub?x=1",
    // logged and routed as "/sub".
    const QByteArray path = head.split(' ').value(1);
    requests_[path.split('?').first()].append(head);
    const Route route = routes_.value(path.split('?').first(), Route{Route::Kind::Respond, 404, "not found"});
    // StallHead sends nothing at all, so the client waits for headers.
    if (route.kind == Route::Kind::StallHead) return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + " " + reason(route.status) + "\r\n";
    if (route.kind == Route::Kind::StallBody) {
        // Promise more than is ever sent.
        response += "Content-Length: 100000\r\n\r\n" + route.body;
    } else {
        // A 204 announces a length of 0 and sends no body even if the route has one.
        response += "Content-Length: " + QByteArray::number(route.status == 204 ? 0 : route.body.size()) + "\r\n\r\n";
        if (route.status != 204) response += route.body;
    }
    socket->write(response);
}

} // namespace velto::testing
