#include "fake_netd.h"

#include <QFile>

#include <set>

namespace velto::testing {
namespace {

const std::map<std::string, std::set<std::string>> kMembers = {
    {"hello", {"v", "op", "id"}},
    {"status", {"v", "op", "id"}},
    {"connect", {"v", "op", "id", "config"}},
    {"disconnect", {"v", "op", "id"}},
};

// Empty when the request is one the daemon takes; else what is wrong with it.
QString problemOf(const Json &request) {
    if (!request.is_object()) return QStringLiteral("not a JSON object");
    if (request.value("v", Json()) != 1) return QStringLiteral("v is not 1");
    const Json op = request.value("op", Json());
    if (!op.is_string()) return QStringLiteral("no op");
    const auto known = kMembers.find(op.get<std::string>());
    if (known == kMembers.end()) return QStringLiteral("unknown op");
    for (const auto &[name, value] : request.items()) {
        if (!known->second.count(name)) return QStringLiteral("unknown member ") + QString::fromStdString(name);
    }
    if (request.contains("id") && !request["id"].is_number_integer()) return QStringLiteral("id is not an integer");
    if (op == "connect" && !request.value("config", Json()).is_string()) return QStringLiteral("config is not text");
    return {};
}

} // namespace

FakeNetd::FakeNetd(QString path, QObject *parent) : QObject(parent), path_(std::move(path)) {
    QLocalServer::removeServer(path_);
    server_.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server_.listen(path_)) qFatal("fake velto-netd cannot listen at %s", qPrintable(path_));
    QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = server_.nextPendingConnection()) {
            ++connectionCount_;
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(client, &QLocalSocket::readyRead, this, [this, client, buffer] {
                *buffer += client->readAll();
                for (qsizetype end; (end = buffer->indexOf('\n')) >= 0;) {
                    const QByteArray line = buffer->left(end);
                    buffer->remove(0, end + 1);
                    onLine(client, line);
                    if (client->state() != QLocalSocket::ConnectedState) return;
                }
            });
            QObject::connect(client, &QLocalSocket::disconnected, this, [this, client] {
                // The connection that connected is gone: the daemon takes the tunnel down.
                if (owner_ == client) owner_.clear();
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
    const Json request = Json::parse(line.toStdString(), nullptr, false);
    requests.push_back(request.is_discarded() ? Json(line.toStdString()) : request);
    Json reply = Json::object();
    reply["v"] = 1;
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
    reply["ok"] = true;
    if (op == "hello") {
        reply["version"] = 1;
    } else if (op == "connect") {
        owner_ = client;
        config_ = QString::fromStdString(request["config"].get<std::string>());
        reply["state"] = "connected";
        reply["interface"] = "velto0";
        reply["mtu"] = 1420;
    } else if (op == "disconnect") {
        if (owner_ == client) owner_.clear();
        reply["state"] = "idle";
    } else {
        reply["state"] = owner_ ? "connected" : "idle";
    }
    answer(client, reply);
}

void FakeNetd::drop(const QString &message) {
    QLocalSocket *client = owner_;
    owner_.clear();
    if (client) answer(client, Json{{"v", 1}, {"event", "dropped"}, {"message", message.toStdString()}});
}

void FakeNetd::closeAll() {
    for (QLocalSocket *client : server_.findChildren<QLocalSocket *>()) client->disconnectFromServer();
}

} // namespace velto::testing
