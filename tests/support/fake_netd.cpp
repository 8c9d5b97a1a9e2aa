/*
 * Imitates velto-netd on a local socket. Each client sends requests as newline-ended JSON lines.
 * onLine records every request and checks it with problemOf; a bad one gets bad_request and its
 * connection closed. A good one is answered from the scripted Answer for its op if there is one,
 * else from the fake's state. That state is the socket that owns the tunnel, its uid, its config
 * and the kill switch's table. A caller may change that state only when nothing is owned, when it
 * has the owner's uid, or when its uid is 0.
 */
#include "fake_netd.h"

#include <QFile>
#include <QHostAddress>

#include <set>

#include <unistd.h>

namespace velto::testing {
namespace {

// The members each op allows; any other member makes the request bad, and an op not listed is
// unknown.
const std::map<std::string, std::set<std::string>> kMembers = {
    {"hello", {"v", "op", "id"}},
    {"status", {"v", "op", "id"}},
    {"connect", {"v", "op", "id", "config", "kill_switch", "allow_lan"}},
    {"disconnect", {"v", "op", "id"}},
    {"kill_switch", {"v", "op", "id", "kill_switch", "allow_lan"}},
};

bool isBooleanOrAbsent(const Json &request, const char *member) {
    return !request.contains(member) || request[member].is_boolean();
}

// Whether an Endpoint line of the configuration names a host (the fake reads the plain forms only).
bool namesAHost(const QString &config) {
    // For "Endpoint = [::1]:51820 # x" the comment is cut off, everything before the last ':'
    // gives "[::1]", and the brackets are stripped, leaving an address; "vpn.example:51820" leaves
    // a host name, so the function returns true.
    for (QString line : config.split(u'\n')) {
        line = line.section(u'#', 0, 0).trimmed();
        if (!line.section(u'=', 0, 0).trimmed().toLower().startsWith(QLatin1String("endpoint"))) continue;
        QString host = line.section(u'=', 1).trimmed().section(u':', 0, -2);
        if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
        if (QHostAddress(host).isNull()) return true;
    }
    return false;
}

// Empty when the request is one the daemon takes; else what is wrong with it.
QString problemOf(const Json &request) {
    if (!request.is_object()) return QStringLiteral("not a JSON object");
    // A missing v compares as null, so it fails just as a wrong value does.
    if (request.value("v", Json()) != 1) return QStringLiteral("v is not 1");
    const Json op = request.value("op", Json());
    if (!op.is_string()) return QStringLiteral("no op");
    const auto known = kMembers.find(op.get<std::string>());
    if (known == kMembers.end()) return QStringLiteral("unknown op");
    for (const auto &[name, value] : request.items()) {
        if (!known->second.count(name)) return QStringLiteral("unknown member ") + QString::fromStdString(name);
    }
    // id is optional, but when present it must be an integer.
    if (request.contains("id") && !request["id"].is_number_integer()) return QStringLiteral("id is not an integer");
    if (op == "connect" && !request.value("config", Json()).is_string()) return QStringLiteral("config is not text");
    // Both flags must be booleans when present, and the kill_switch op must carry both of them.
    for (const char *flag : {"kill_switch", "allow_lan"}) {
        if (!isBooleanOrAbsent(request, flag)) return QString::fromLatin1(flag) + QStringLiteral(" is not a boolean");
        if (op == "kill_switch" && !request.contains(flag))
            return QString::fromLatin1(flag) + QStringLiteral(" is missing");
    }
    return {};
}

} // namespace

FakeNetd::FakeNetd(QString path, QObject *parent)
    : QObject(parent), callerUid(static_cast<qint64>(::getuid())), path_(std::move(path)) {
    // Removes any socket file left at the path so that listen can succeed.
    QLocalServer::removeServer(path_);
    // WorldAccessOption lets processes of other users connect too.
    server_.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server_.listen(path_)) qFatal("fake velto-netd cannot listen at %s", qPrintable(path_));
    QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = server_.nextPendingConnection()) {
            ++connectionCount_;
            // Each connection has its own buffer, which keeps a partial line between readyRead
            // signals.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(client, &QLocalSocket::readyRead, this, [this, client, buffer] {
                *buffer += client->readAll();
                for (qsizetype end; (end = buffer->indexOf('\n')) >= 0;) {
                    const QByteArray line = buffer->left(end);
                    buffer->remove(0, end + 1);
                    onLine(client, line);
                    // Stops once an answer has closed the connection; whatever is left in the
                    // buffer is ignored.
                    if (client->state() != QLocalSocket::ConnectedState) return;
                }
            });
            QObject::connect(client, &QLocalSocket::disconnected, this, [this, client] {
                // The connection that connected is gone: the daemon takes the tunnel down.
                if (owner_ == client) owner_.clear();
                // deleteLater, because the socket is still emitting the signal being handled.
                client->deleteLater();
            });
        }
    });
}

FakeNetd::~FakeNetd() {
    // A socket that ends with the server says "disconnected" from inside its destructor.
    for (QLocalSocket *client : server_.findChildren<QLocalSocket *>()) client->disconnect(this);
    server_.close();
    QFile::remove(path_);
}

QStringList FakeNetd::ops() const {
    QStringList list;
    for (const Json &r : requests) list << QString::fromStdString(r.value("op", std::string("?")));
    return list;
}

void FakeNetd::answer(QLocalSocket *client, const Json &reply) {
    client->write(QByteArray::fromStdString(reply.dump()) + '\n');
    client->flush();
}

void FakeNetd::onLine(QLocalSocket *client, const QByteArray &line) {
    // Parsing does not throw here; text that is not JSON is recorded as a JSON string, so requests
    // still keeps one entry per line.
    const Json request = Json::parse(line.toStdString(), nullptr, false);
    requests.push_back(request.is_discarded() ? Json(line.toStdString()) : request);
    Json reply = Json::object();
    reply["v"] = 1;
    // The request's id is echoed so the client can pair the reply with its request, error replies
    // included.
    if (!request.is_discarded() && request.is_object() && request.contains("id")) reply["id"] = request["id"];
    if (const QString problem = request.is_discarded() ? QStringLiteral("not JSON") : problemOf(request);
        !problem.isEmpty()) {
        violations << problem;
        reply["ok"] = false;
        reply["error"] = "bad_request";
        reply["message"] = problem.toStdString();
        answer(client, reply);
        client->disconnectFromServer();
        return;
    }
    const std::string op = request["op"].get<std::string>();
    // Scripted answers are checked in a fixed order: silent, then close, then raw, then error; a
    // raw line replaces the whole reply, v and id included.
    const Answer how = answers.count(op) ? answers.at(op) : Answer{};
    if (how.silent) return;
    if (how.close) {
        client->disconnectFromServer();
        return;
    }
    if (!how.raw.empty()) {
        client->write(QByteArray::fromStdString(how.raw) + '\n');
        return;
    }
    if (!how.error.isEmpty()) {
        reply["ok"] = false;
        reply["error"] = how.error.toStdString();
        reply["message"] = how.message.toStdString();
        answer(client, reply);
        return;
    }
    // Who owns what is in: the tunnel's uid, else the table's.
    const qint64 owner = owner_ ? ownerUid_ : table.in ? table.owner : -1;
    const bool permitted = owner < 0 || owner == callerUid || callerUid == 0;
    auto refuse = [&](const char *code) {
        reply["ok"] = false;
        reply["error"] = code;
        reply["message"] = "another user's";
        answer(client, reply);
    };
    reply["ok"] = true;
    if (op == "hello") {
        reply["version"] = 1;
    } else if (op == "connect") {
        if (!permitted) return refuse("busy");
        // The table lets out only addresses.
        if (request.value("kill_switch", false) &&
            namesAHost(QString::fromStdString(request["config"].get<std::string>()))) {
            reply["ok"] = false;
            reply["error"] = "bad_config";
            reply["message"] = "Endpoint: the kill switch needs addresses, not host names";
            answer(client, reply);
            return;
        }
        // connect replaces any tunnel and owner that were there; the table is set only when
        // kill_switch is asked for, and is cleared otherwise.
        owner_ = client;
        ownerUid_ = callerUid;
        config_ = QString::fromStdString(request["config"].get<std::string>());
        table =
            request.value("kill_switch", false) ? Table{true, request.value("allow_lan", false), callerUid} : Table{};
        reply["state"] = "connected";
        reply["interface"] = "velto0";
        reply["mtu"] = 1420;
    } else if (op == "disconnect") {
        // disconnect takes down the table as well as the tunnel.
        if (!permitted) return refuse("not_permitted");
        owner_.clear();
        table = {};
        reply["state"] = "idle";
    } else if (op == "kill_switch") {
        if (!permitted) return refuse("not_permitted");
        // With neither a tunnel nor a table, nothing goes in.
        if (owner_ || table.in) {
            // The table keeps the owner found above, not the caller's uid, so uid 0 changing it
            // for uid 1000 leaves it belonging to 1000.
            table = request["kill_switch"].get<bool>() ? Table{true, request["allow_lan"].get<bool>(), owner} : Table{};
        }
        reply["kill_switch"] = table.in;
        // allow_lan is reported as false whenever the table is out.
        reply["allow_lan"] = table.in && table.allowLan;
    } else {
        // Only status reaches this branch, since problemOf lets no other op through.
        reply["state"] = owner_ ? "connected" : "idle";
        reply["kill_switch"] = table.in;
        if (table.in) reply["allow_lan"] = table.allowLan;
        if (owner >= 0) reply["owner"] = owner;
    }
    answer(client, reply);
}

void FakeNetd::drop(const QString &message) {
    // Ownership is cleared before the event is sent, so tunnelUp() is already false; the table
    // stays, and with no tunnel nothing is sent.
    QLocalSocket *client = owner_;
    owner_.clear();
    if (client) answer(client, Json{{"v", 1}, {"event", "dropped"}, {"message", message.toStdString()}});
}

void FakeNetd::closeAll() {
    // Each socket's disconnected handler then clears ownership and deletes the socket.
    for (QLocalSocket *client : server_.findChildren<QLocalSocket *>()) client->disconnectFromServer();
}

} // namespace velto::testing
