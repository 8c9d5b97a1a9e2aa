#pragma once

#include "async/task.h"
#include "format/failure.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace velto {

// A failure below HTTP: nothing answered, or the exchange did not finish in time.
// Connection-level kinds: the server could not be reached or did not answer; Other is a
// request that could not be made at all (a malformed URL, an unknown scheme).
// message is Qt's words, or the Russian wording of our own failure.
class NetworkError : public std::runtime_error, public CodedFailure {
public:
    enum class Kind { Refused, Reset, HostNotFound, Timeout, Tls, Unreachable, Other };
    NetworkError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), kind(kind), message(message) {}
    NetworkError(Kind kind, Failure failure)
        : std::runtime_error(russianText(failure).toStdString()), CodedFailure(failure), kind(kind),
          message(russianText(failure)) {}
    bool connectionLevel() const { return kind != Kind::Other; }
    Kind kind;
    QString message;
};

// An answer whose status the caller does not accept.
class HttpStatusError : public std::runtime_error, public CodedFailure {
public:
    HttpStatusError(int status, const QString &message) : std::runtime_error(message.toStdString()), status(status) {}
    HttpStatusError(int status, Failure failure)
        : std::runtime_error(russianText(failure).toStdString()), CodedFailure(std::move(failure)), status(status) {}
    int status;
};

// The answer was larger than the caller allows: a broken or hostile server.
class ResponseTooLarge : public std::runtime_error, public CodedFailure {
public:
    explicit ResponseTooLarge(Failure failure)
        : std::runtime_error(russianText(failure).toStdString()), CodedFailure(std::move(failure)) {}
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Zero means no limit. The open limit runs until the request is sent; the head limit
    // until the status line and headers are in (from the start, again from the send);
    // the total limit covers the whole exchange.
    std::chrono::milliseconds openLimit{0};
    std::chrono::milliseconds headLimit{0};
    std::chrono::milliseconds totalLimit{0};
    qint64 maxBodyBytes = 16 * 1024 * 1024;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
};

// The one place where the app speaks HTTP. Any status is an answer (redirects too: they
// are not followed, so a bearer token never travels to a host the caller did not name);
// failures below HTTP throw NetworkError, an oversized body ResponseTooLarge. Error texts
// name the host, never the path or query, which may carry a token.
class HttpClient : public QObject {
    Q_OBJECT
public:
    // caFile: a PEM bundle trusted besides the system's CAs (empty: none).
    explicit HttpClient(const QString &caFile = {}, QObject *parent = nullptr);

    Task<HttpResponse> send(HttpRequest request);

private:
    QNetworkAccessManager network_;
    std::optional<QSslConfiguration> tls_;
};

} // namespace velto
