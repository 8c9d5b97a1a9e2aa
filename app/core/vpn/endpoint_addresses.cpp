#include "vpn/endpoint_addresses.h"

#include "async/one_shot.h"

#include <QCoro/QCoroSignal>
#include <QHostInfo>

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velto {
namespace {

// The system's resolver has time-outs of its own, longer ones where no name server answers.
constexpr std::chrono::milliseconds kLookupTimeout{10000};

// An Endpoint value that names a host: where the value sits in the text, the name, the port.
struct NamedEndpoint {
    qsizetype start = 0;
    qsizetype end = 0;
    QString host;
    QString port;
};

// The white space of burrowd's trimSpace: Unicode's, as QChar's.
void trim(const QString &text, qsizetype &start, qsizetype &end) {
    while (start < end && text[start].isSpace()) ++start;
    while (end > start && text[end - 1].isSpace()) --end;
}

// Keys and section names compare in ASCII only, as burrowd lowers them.
QString lowerAscii(QStringView text) {
    QString out = text.toString();
    for (QChar &c : out) {
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() - u'A' + u'a');
    }
    return out;
}

// What burrowd takes for an address rather than a name (inet_pton's forms, IPv6 with a zone).
bool isAddress(const QString &host) {
    const QByteArray text = host.toUtf8();
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, text.constData(), buffer) == 1) return true;
    const qsizetype zone = text.indexOf('%');
    return ::inet_pton(AF_INET6, text.left(zone < 0 ? text.size() : zone).constData(), buffer) == 1;
}

// Host and port as burrowd's splitHostPort splits them: at the last colon, a host with colons
// in brackets. Anything else it refuses, and so is left for it to refuse.
std::optional<NamedEndpoint> endpointName(const QString &conf, qsizetype start, qsizetype end) {
    const QStringView value = QStringView(conf).mid(start, end - start);
    const qsizetype colon = value.lastIndexOf(u':');
    if (colon < 0) return std::nullopt;
    QStringView host;
    if (value.startsWith(u'[')) {
        const qsizetype close = value.indexOf(u']');
        if (close < 0 || close + 1 != colon) return std::nullopt;
        host = value.mid(1, close - 1);
    } else {
        host = value.left(colon);
        if (host.contains(u':')) return std::nullopt;
    }
    const QStringView port = value.mid(colon + 1);
    for (QStringView part : {host, port}) {
        if (part.contains(u'[') || part.contains(u']')) return std::nullopt;
    }
    if (host.isEmpty() || isAddress(host.toString())) return std::nullopt;
    return NamedEndpoint{start, end, host.toString(), port.toString()};
}

// The Endpoint lines of [Peer] sections that name a host, in order.
QList<NamedEndpoint> namedEndpoints(const QString &conf) {
    QList<NamedEndpoint> found;
    QString section;
    for (qsizetype next = 0; next < conf.size();) {
        qsizetype newline = conf.indexOf(u'\n', next);
        const bool lastLine = newline < 0;
        if (lastLine) newline = conf.size();
        qsizetype start = next;
        qsizetype end = newline;
        next = newline + 1;
        if (!lastLine && end > start && conf[end - 1] == u'\r') --end;
        trim(conf, start, end);
        if (const qsizetype hash = conf.indexOf(u'#', start); hash >= 0 && hash < end) {
            end = hash;
            trim(conf, start, end);
        }
        if (start == end) continue;
        if (conf[start] == u'[') {
            while (start < end && (conf[start] == u'[' || conf[start] == u']')) ++start;
            while (end > start && (conf[end - 1] == u'[' || conf[end - 1] == u']')) --end;
            section = lowerAscii(QStringView(conf).mid(start, end - start));
            continue;
        }
        const qsizetype equals = conf.indexOf(u'=', start);
        if (equals < 0 || equals >= end || section != QLatin1String("peer")) continue;
        qsizetype keyEnd = equals;
        trim(conf, start, keyEnd);
        if (lowerAscii(QStringView(conf).mid(start, keyEnd - start)) != QLatin1String("endpoint")) continue;
        qsizetype valueStart = equals + 1;
        trim(conf, valueStart, end);
        if (auto named = endpointName(conf, valueStart, end)) found.append(*named);
    }
    return found;
}

// burrowd's choice among a name's addresses: the first IPv4 one (a mapped one unmapped), else the first.
std::optional<QHostAddress> chosen(const QList<QHostAddress> &addresses) {
    std::optional<QHostAddress> first;
    for (const QHostAddress &address : addresses) {
        if (address.isNull()) continue;
        if (!first) first = address;
        bool v4 = false;
        const quint32 ip4 = address.toIPv4Address(&v4);
        if (v4) return QHostAddress(ip4);
    }
    return first;
}

} // namespace

Task<QList<QHostAddress>> systemHostLookup(QString host) {
    auto done = std::make_shared<OneShot>();
    auto found = std::make_shared<QList<QHostAddress>>();
    // The shot is the callback's context: a lookup that outlasts the wait calls nothing.
    QHostInfo::lookupHost(host, done.get(), [done, found](const QHostInfo &info) {
        if (info.error() == QHostInfo::NoError) *found = info.addresses();
        done->fire();
    });
    if (!done->fired()) {
        std::shared_ptr<OneShot> shot = done;
        co_await qCoro(shot.get(), &OneShot::happened, kLookupTimeout);
    }
    co_return QList<QHostAddress>(*found);
}

QStringList endpointHostNames(const QString &conf) {
    QStringList names;
    for (const NamedEndpoint &endpoint : namedEndpoints(conf)) {
        if (!names.contains(endpoint.host)) names.append(endpoint.host);
    }
    return names;
}

QString withEndpointAddresses(const QString &conf, const QHash<QString, QList<QHostAddress>> &addresses) {
    QString out = conf;
    const QList<NamedEndpoint> endpoints = namedEndpoints(conf);
    // From the end, so that the places found before stay where they were.
    for (auto it = endpoints.crbegin(); it != endpoints.crend(); ++it) {
        const std::optional<QHostAddress> address = chosen(addresses.value(it->host));
        if (!address) continue;
        const QString host = address->protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + address->toString() + QLatin1Char(']')
                                 : address->toString();
        out.replace(it->start, it->end - it->start, host + QLatin1Char(':') + it->port);
    }
    return out;
}

} // namespace velto
