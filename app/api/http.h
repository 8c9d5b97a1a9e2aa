#pragma once

#include "async/task.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <stdexcept>

namespace velto {

// A failure below HTTP: nothing answered, or the exchange did not finish in time.
class NetworkError : public std::runtime_error {
public:
    enum class Kind { Refused, Reset, HostNotFound, Timeout, Tls, Other };
    NetworkError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), kind(kind), message(message) {}
    Kind kind;
    QString message;
};

// The answer was larger than the caller allows: a broken or hostile server.
class ResponseTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

// The one place where the app speaks HTTP. Any status is an answer; failures below HTTP
// throw NetworkError, an oversized body ResponseTooLarge.
class HttpClient : public QObject {
    Q_OBJECT
public:
    // caFile: a PEM bundle trusted besides the system's CAs (empty: none).
    explicit HttpClient(const QString &caFile = {}, QObject *parent = nullptr);

    Task<HttpResponse> send(HttpRequest request);

private:
    QNetworkAccessManager network_;
    QString caFile_;
};

} // namespace velto
