/*
 * Runs one HTTP exchange on Qt's network stack as a coroutine and returns it as an HttpResponse or
 * throws. send arms up to three single-shot timers and a read handler on the reply; each can abort
 * it and leaves a shared flag saying why. Once the reply finishes, those flags are checked before
 * Qt's error code, so an abort made here reports as ResponseTooLarge or Timeout rather than as a
 * cancelled operation.
 */
#include "api/http.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace velto {
namespace {

// Maps Qt's reply errors onto the kinds callers act on; a cancelled operation counts as Timeout
// because the timers here end a reply by aborting it, and any unlisted code becomes Other.
NetworkError::Kind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return NetworkError::Kind::Refused;
    case QNetworkReply::RemoteHostClosedError: return NetworkError::Kind::Reset;
    case QNetworkReply::HostNotFoundError: return NetworkError::Kind::HostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return NetworkError::Kind::Timeout;
    case QNetworkReply::SslHandshakeFailedError: return NetworkError::Kind::Tls;
    default: return NetworkError::Kind::Other;
    }
}

// deleteLater leaves the deletion to the event loop, and the timers parented to the reply are
// destroyed along with it.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

HttpClient::HttpClient(const QString &caFile, QObject *parent) : QObject(parent), caFile_(caFile) {
    network_.setParent(this);
}

Task<HttpResponse> HttpClient::send(HttpRequest request) {
    QNetworkRequest wire(request.url);
    for (const auto &[name, value] : request.headers) wire.setRawHeader(name, value);
    if (!caFile_.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(caFile_);
        wire.setSslConfiguration(tls);
    }

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        network_.sendCustomRequest(wire, request.method, request.body));
    QNetworkReply *raw = reply.get();
    auto body = std::make_shared<QByteArray>();
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);

    auto expire = [raw, timedOut] {
        *timedOut = true;
        raw->abort();
    };
    auto *openTimer = new QTimer(raw), *headTimer = new QTimer(raw), *totalTimer = new QTimer(raw);
    for (QTimer *timer : {openTimer, headTimer, totalTimer}) {
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, raw, expire);
    }
    if (request.openLimit.count() > 0) openTimer->start(request.openLimit);
    if (request.headLimit.count() > 0) headTimer->start(request.headLimit);
    if (request.totalLimit.count() > 0) totalTimer->start(request.totalLimit);
    // The two notices come from the network thread and may arrive in either order.
    auto headIn = std::make_shared<bool>(false);
    // Once the request is sent, the open limit stops and the head limit starts over unless headers
    // are already in; metaDataChanged stops both.
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [openTimer, headTimer, headIn, limit = request.headLimit] {
        openTimer->stop();
        if (limit.count() > 0 && !*headIn) headTimer->start(limit);
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [openTimer, headTimer, headIn] {
        *headIn = true;
        openTimer->stop();
        headTimer->stop();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, body, tooLarge, max = request.maxBodyBytes] {
        body->append(raw->readAll());
        // Example: with the default 16 MiB limit, the readyRead that takes the buffered body past
        // 16,777,216 bytes marks it too large and aborts the reply.
        if (body->size() > max) {
            *tooLarge = true;
            raw->abort();
        }
    });

    co_await qCoro(*raw).waitForFinished();

    // The size flag is checked first, so if both flags are set the answer is reported as too
    // large.
    if (*tooLarge) {
        throw ResponseTooLarge(QStringLiteral("ответ больше %1 байт").arg(request.maxBodyBytes).toStdString());
    }
    if (*timedOut) throw NetworkError(NetworkError::Kind::Timeout, QStringLiteral("время ожидания истекло"));
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Below 200 the failure is the connection's, also when a head had already arrived
    // (a body cut short is no answer).
    const QNetworkReply::NetworkError error = raw->error();
    // Besides a missing status, Qt's connection and proxy errors, numbered below
    // ContentAccessDenied, count as network failures, even when a status arrived.
    if (!status.isValid() || (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
        throw NetworkError(kindOf(error), raw->errorString());
    }
    // Bytes still unread when the reply finished are collected here, since readyRead may not have
    // delivered them.
    body->append(raw->readAll());
    co_return HttpResponse{status.toInt(), *body};
}

} // namespace velto
