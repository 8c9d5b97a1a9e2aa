/*
 * Sends one HTTP exchange through Qt's network manager and turns the reply into an HttpResponse or
 * a typed exception. The constructor turns off automatic redirects and, when given a CA file,
 * builds a TLS configuration that each send attaches to its request. send wraps the reply in three
 * single-shot timers and a body-size guard, then waits for it to finish. It then checks, in this
 * order, for an oversized body, a timeout and a connection-level failure. Anything else is
 * returned with its status and collected body.
 */
#include "api/http.h"
#include "log/log.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace velto {
namespace {

// Cancellation counts as Timeout because every abort here ends the reply with
// OperationCanceledError. Errors not listed, such as content or protocol errors, fall to Other,
// which connectionLevel() reports as false.
NetworkError::Kind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return NetworkError::Kind::Refused;
    case QNetworkReply::RemoteHostClosedError: return NetworkError::Kind::Reset;
    case QNetworkReply::HostNotFoundError: return NetworkError::Kind::HostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return NetworkError::Kind::Timeout;
    case QNetworkReply::SslHandshakeFailedError: return NetworkError::Kind::Tls;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError: return NetworkError::Kind::Unreachable;
    default: return NetworkError::Kind::Other;
    }
}

// Qt's texts may quote the whole URL; keep only its origin.
QString withoutPath(QString text, const QUrl &url) {
    const QString origin =
        url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    for (const QString &form : {QString::fromLatin1(url.toEncoded()), url.toString(), url.toDisplayString()}) {
        // The URL may appear in any of three spellings, so each one is replaced. An empty form is
        // skipped because it names nothing to remove.
        if (!form.isEmpty()) text.replace(form, origin);
    }
    return text;
}

struct ReplyDeleter {
    // deleteLater leaves destruction to the event loop, so the reply is never freed inside one of
    // its own signals. The three timers are parented to the reply, so they go with it.
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

HttpClient::HttpClient(const QString &caFile, QObject *parent) : QObject(parent) {
    network_.setParent(this);
    // Redirects come back as ordinary 3xx answers and are never followed.
    network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (!caFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // A CA file that cannot be read is only logged. tls_ is still set from the default
        // configuration, so requests go out with the system CAs alone.
        if (!tls.addCaCertificates(caFile)) {
            qCWarning(lcApi, "no certificate could be read from the CA file %s", qPrintable(caFile));
        }
        tls_ = tls;
    }
}

Task<HttpResponse> HttpClient::send(HttpRequest request) {
    QNetworkRequest wire(request.url);
    for (const auto &[name, value] : request.headers) wire.setRawHeader(name, value);
    if (tls_) wire.setSslConfiguration(*tls_);

    // Without a body and for methods that never carry one, no upload device: Qt would
    // otherwise announce an empty body on a GET.
    const bool bodyless = request.body.isEmpty() && (request.method == "GET" || request.method == "HEAD");
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        bodyless ? network_.sendCustomRequest(wire, request.method)
                 : network_.sendCustomRequest(wire, request.method, request.body));
    QNetworkReply *raw = reply.get();
    auto body = std::make_shared<QByteArray>();
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);

    // timedOut is set before abort(), so after the wait the reply is reported as a Timeout and not
    // as Qt's cancel error.
    auto expire = [raw, timedOut] {
        *timedOut = true;
        raw->abort();
    };
    auto *openTimer = new QTimer(raw), *headTimer = new QTimer(raw), *totalTimer = new QTimer(raw);
    for (QTimer *timer : {openTimer, headTimer, totalTimer}) {
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, raw, expire);
    }
    // A zero limit leaves its timer unstarted, which means no limit.
    if (request.openLimit.count() > 0) openTimer->start(request.openLimit);
    if (request.headLimit.count() > 0) headTimer->start(request.headLimit);
    if (request.totalLimit.count() > 0) totalTimer->start(request.totalLimit);
    // The two notices come from the network thread and may arrive in either order.
    auto headIn = std::make_shared<bool>(false);
    // The head limit restarts from the send unless headers have already arrived. For example, with
    // a 5 s head limit and the send at 3 s, the head deadline moves from 5 s to 8 s.
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [openTimer, headTimer, headIn, limit = request.headLimit] {
        openTimer->stop();
        if (limit.count() > 0 && !*headIn) headTimer->start(limit);
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [openTimer, headTimer, headIn] {
        *headIn = true;
        openTimer->stop();
        headTimer->stop();
    });
    // The body is collected as it arrives. The first chunk that takes it past maxBodyBytes aborts
    // the reply, so a 16 MiB limit stops at the first byte beyond it.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, body, tooLarge, max = request.maxBodyBytes] {
        body->append(raw->readAll());
        if (body->size() > max) {
            *tooLarge = true;
            raw->abort();
        }
    });

    co_await qCoro(*raw).waitForFinished();

    // This check runs before the timeout check: the size abort also ends in a cancel, which kindOf
    // would otherwise read as Timeout.
    if (*tooLarge) {
        throw ResponseTooLarge(
            Failure(FailureCode::AnswerTooLarge, {{QStringLiteral("bytes"), QString::number(request.maxBodyBytes)}}));
    }
    if (*timedOut) throw NetworkError(NetworkError::Kind::Timeout, Failure(FailureCode::NetworkTimeout));
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Below 200 the failure is the connection's, also when a head had already arrived
    // (a body cut short is no answer).
    const QNetworkReply::NetworkError error = raw->error();
    // Qt's codes below ContentAccessDenied are the connection and proxy failures. A reply with one
    // of them, or with no status at all, is a NetworkError. Errors from the content range with a
    // status, such as a 404, are returned as answers.
    if (!status.isValid() || (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
        throw NetworkError(kindOf(error), withoutPath(raw->errorString(), request.url));
    }
    // This picks up any bytes still buffered that readyRead has not yet delivered.
    body->append(raw->readAll());
    co_return HttpResponse{status.toInt(), *body};
}

} // namespace velto
