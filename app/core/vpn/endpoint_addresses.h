#pragma once

#include "async/task.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velto {

// The addresses of a host name (none when it could not be resolved).
using HostLookup = std::function<Task<QList<QHostAddress>>(QString host)>;

// The system's resolver (QHostInfo), bounded in time.
Task<QList<QHostAddress>> systemHostLookup(QString host);

// The host names of the [Peer] sections' Endpoint lines of an AmneziaWG configuration, each
// once, in order; IP literals and values burrowd would refuse are not names. The lines are
// read as burrowd reads them: sections and keys in any case, "#" comments, space around "=".
QStringList endpointHostNames(const QString &conf);

// The same text with each such Endpoint's name replaced by one of its addresses (IPv4 first),
// the port and everything else as it was. Names missing from addresses stay.
QString withEndpointAddresses(const QString &conf, const QHash<QString, QList<QHostAddress>> &addresses);

} // namespace velto
