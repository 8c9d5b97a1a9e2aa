/*
 * Talks to velto-netd over one QLocalSocket using newline-ended JSON messages. open() makes
 * concurrent callers share a single connection attempt through opening_. request() queues a
 * Pending, writes its line and waits on that Pending's OneShot. readLines() splits the buffer at
 * newlines, handles events and pairs each answer with the oldest waiting request. fail() and
 * close() wake every waiting request with an error, and each public operation opens the connection
 * before making its request.
 */
#include "vpn/netd_client.h"

#include "log/log.h"

#include <QCoro/QCoroSignal>

namespace velto {
namespace {

// Answers are short; a line that never ends is not the daemon talking.
constexpr qsizetype kMaxLine = 64 * 1024;

// Empty when the member is missing or not a string; callers treat empty as absent.
QString textOf(const Json &object, const char *member) {
    auto it = object.find(member);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

bool NetdError::unreachable() const {
    return code == QLatin1String("not_running") || code == QLatin1String("no_access");
}

NetdClient::NetdClient(QString socketPath, QObject *parent) : QObject(parent), socketPath_(std::move(socketPath)) {}

NetdClient::~NetdClient() { close(); }

bool NetdClient::isOpen() const { return socket_ && socket_->state() == QLocalSocket::ConnectedState; }

Task<> NetdClient::open(std::chrono::milliseconds timeout) {
    // The copy keeps the OneShot alive even after the other open's Done resets opening_.
    if (std::shared_ptr<OneShot> opening = opening_) {
        QPointer<NetdClient> self(this);
        co_await opening->wait();
        // The earlier attempt's outcome is not passed on: if it failed, isOpen() is false and this
        // call makes its own attempt.
        if (!self) throw NetdError(QStringLiteral("closed"), QStringLiteral("the client went away"));
    }
    if (isOpen()) co_return;
    auto opening = std::make_shared<OneShot>();
    opening_ = opening;
    // Whichever way this ends, the requests that wait for it go on.
    struct Done {
        QPointer<NetdClient> client;
        std::shared_ptr<OneShot> shot;
        // Runs on return, on a throw and on destruction of the coroutine. It clears opening_ only
        // if no newer attempt replaced it, then wakes the waiters.
        ~Done() {
            if (client && client->opening_ == shot) client->opening_.reset();
            shot->fire();
        }
    };
    Done done{this, opening};
    co_await openNow(timeout);
}

Task<> NetdClient::openNow(std::chrono::milliseconds timeout) {
    // An old socket and the requests still waiting on it are failed with "closed" before the new
    // socket replaces it.
    close();
    auto *socket = new QLocalSocket(this);
    socket_ = socket;
    unfinished_.clear();
    // The check ignores signals from a socket that has since been replaced.
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket_ == socket) readLines();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (socket_ == socket) onDisconnected();
    });
    QPointer<QLocalSocket> guard(socket);
    socket->connectToServer(socketPath_);
    // Each wait gets the full timeout. A timed-out wait breaks out still in ConnectingState, which
    // becomes no_answer below.
    while (guard && guard->state() == QLocalSocket::ConnectingState) {
        if (!co_await qCoro(socket, &QLocalSocket::stateChanged, timeout)) break;
    }
    // A null guard or a changed socket_ means close() or another open ran during the wait.
    if (!guard || socket_ != socket)
        throw NetdError(QStringLiteral("closed"), QStringLiteral("closed while connecting"));
    if (socket->state() == QLocalSocket::ConnectedState) co_return;

    // Any other failure, such as a missing socket file, counts as not_running.
    QString code = QStringLiteral("not_running");
    if (socket->state() == QLocalSocket::ConnectingState)
        code = QStringLiteral("no_answer");
    else if (socket->error() == QLocalSocket::SocketAccessError)
        code = QStringLiteral("no_access");
    const QString why = socket->errorString();
    close();
    throw NetdError(code, socketPath_ + QStringLiteral(": ") + why);
}

Task<Json> NetdClient::request(Json message, std::chrono::milliseconds timeout) {
    auto pending = std::make_shared<Pending>();
    pending->id = nextId_++;
    message["id"] = pending->id;
    const std::string op = message.value("op", std::string());
    pending_.push_back(pending);
    // The connection must already be open, so callers open() first.
    socket_->write(QByteArray::fromStdString(message.dump()) + '\n');

    QPointer<NetdClient> self(this);
    if (!pending->done->fired()) {
        // Named first: GCC 12 mishandles temporaries inside co_await.
        std::shared_ptr<OneShot> done = pending->done;
        // The result is not examined; fired() below tells an answer from a time-out.
        co_await qCoro(done.get(), &OneShot::happened, timeout);
    }
    if (!self) throw NetdError(QStringLiteral("closed"), QStringLiteral("the client went away"));
    // A late answer would be taken for the next request's: the connection is of no more use.
    if (!pending->done->fired()) {
        fail(QStringLiteral("no_answer"),
             QStringLiteral("no answer to %1 within %2 ms").arg(QString::fromStdString(op)).arg(timeout.count()));
    }
    if (pending->failure) throw NetdError(*pending->failure);
    const Json answer = pending->answer;
    // Only "ok" exactly true succeeds, and the whole answer is returned.
    if (answer.value("ok", Json()) == true) co_return answer;
    const QString code = textOf(answer, "error");
    // Example: {"ok":false,"error":"busy"} throws busy and keeps the connection, while
    // {"ok":"yes"} or a false without an error code closes it as protocol.
    if (answer.value("ok", Json()) != false || code.isEmpty()) {
        close();
        throw NetdError(QStringLiteral("protocol"), QStringLiteral("an answer that is neither success nor failure"));
    }
    qCWarning(lcVpn, "velto-netd refused %s: %s: %s", op.c_str(), qPrintable(code),
              qPrintable(textOf(answer, "message")));
    throw NetdError(code, textOf(answer, "message"));
}

void NetdClient::readLines() {
    // The copy lets the loop notice that a woken request closed or reopened the connection, and
    // stop reading a buffer that no longer belongs to it.
    const QPointer<QLocalSocket> socket = socket_;
    unfinished_ += socket->readAll();
    for (qsizetype end; socket_ == socket && (end = unfinished_.indexOf('\n')) >= 0;) {
        const QByteArray line = unfinished_.left(end);
        unfinished_.remove(0, end + 1);
        const Json message = Json::parse(line.toStdString(), nullptr, /*allow_exceptions=*/false);
        // A single bad line, for example one with "v":2, fails the whole connection.
        if (message.is_discarded() || !message.is_object() || message.value("v", Json()) != 1) {
            fail(QStringLiteral("protocol"), QStringLiteral("a line that is not a version 1 message"));
            return;
        }
        if (message.contains("event")) {
            // Events this version does not know are for newer clients.
            if (message["event"] == "dropped") {
                const QString said = textOf(message, "message");
                qCWarning(lcVpn, "velto-netd: the tunnel dropped: %s", qPrintable(said));
                emit dropped(said);
            }
            continue;
        }
        // An answer without an id is taken for the oldest request; a mismatched id fails the
        // connection.
        if (pending_.empty() || (message.contains("id") && message["id"] != pending_.front()->id)) {
            fail(QStringLiteral("protocol"), QStringLiteral("an answer to no request of ours"));
            return;
        }
        std::shared_ptr<Pending> answered = pending_.front();
        pending_.pop_front();
        answered->answer = message;
        // May resume the waiting request at once, which may close the connection.
        answered->done->fire();
    }
    // The limit applies only to the unfinished tail left after all complete lines.
    if (socket_ == socket && unfinished_.size() > kMaxLine) {
        fail(QStringLiteral("protocol"), QStringLiteral("an answer line without end"));
    }
}

void NetdClient::fail(const QString &code, const QString &message) {
    // Read before close() clears socket_, so connectionLost is emitted only when a connection
    // existed.
    const bool wasOpen = socket_;
    std::deque<std::shared_ptr<Pending>> waiting;
    // Taken before close() so these requests get this code rather than close()'s "closed".
    waiting.swap(pending_);
    close();
    for (const auto &p : waiting) {
        p->failure = std::make_unique<NetdError>(code, message);
        p->done->fire();
    }
    if (wasOpen) emit connectionLost();
}

void NetdClient::onDisconnected() {
    qCWarning(lcVpn, "velto-netd closed the connection");
    fail(QStringLiteral("closed"), QStringLiteral("the daemon closed the connection"));
}

void NetdClient::close() {
    if (QLocalSocket *socket = socket_.data()) {
        socket_.clear();
        // Cutting the connections first keeps abort() from re-entering onDisconnected.
        socket->disconnect(this);
        socket->abort();
        // deleteLater, because this may run inside one of that socket's own signals (readyRead
        // through readLines and fail).
        socket->deleteLater();
    }
    unfinished_.clear();
    std::deque<std::shared_ptr<Pending>> waiting;
    waiting.swap(pending_);
    for (const auto &p : waiting) {
        p->failure = std::make_unique<NetdError>(QStringLiteral("closed"), QStringLiteral("the connection was closed"));
        p->done->fire();
    }
}

Task<> NetdClient::hello(std::chrono::milliseconds timeout) {
    co_await open(timeout);
    // Requests are named first: GCC 12 mishandles temporaries inside co_await.
    Json hello = Json::object();
    hello["v"] = 1;
    hello["op"] = "hello";
    const Json answer = co_await request(std::move(hello), timeout);
    // Anything but exactly 1, including a missing field, is refused.
    if (answer.value("version", Json()) != 1) {
        close();
        throw NetdError(QStringLiteral("protocol"), QStringLiteral("the daemon speaks another version"));
    }
}

Task<NetdStatus> NetdClient::status(std::chrono::milliseconds timeout) {
    co_await open(timeout);
    Json status = Json::object();
    status["v"] = 1;
    status["op"] = "status";
    const Json answer = co_await request(std::move(status), timeout);
    NetdStatus said;
    said.state = textOf(answer, "state");
    // A missing or non-boolean field reads as off.
    said.killSwitch.on = answer.value("kill_switch", Json()) == true;
    said.killSwitch.allowLan = answer.value("allow_lan", Json()) == true;
    const Json owner = answer.value("owner", Json());
    // owner stays absent unless the answer gives an integer.
    if (owner.is_number_integer()) said.owner = owner.get<qint64>();
    co_return said;
}

Task<NetdTunnel> NetdClient::connect(QString config, KillSwitch killSwitch, std::chrono::milliseconds timeout) {
    // Opening uses the short hello timeout; only the request itself gets the long one.
    co_await open(kHelloTimeout);
    Json connect = Json::object();
    connect["v"] = 1;
    connect["op"] = "connect";
    connect["config"] = config.toStdString();
    connect["kill_switch"] = killSwitch.on;
    connect["allow_lan"] = killSwitch.allowLan;
    const Json answer = co_await request(std::move(connect), timeout);
    if (answer.value("state", Json()) != "connected") {
        // Whatever it did, a tunnel we cannot account for must not stay.
        close();
        throw NetdError(QStringLiteral("protocol"), QStringLiteral("connect answered without a connected state"));
    }
    NetdTunnel tunnel;
    tunnel.interface = textOf(answer, "interface");
    const Json mtu = answer.value("mtu", Json());
    // 0 stands for a missing or non-integer mtu.
    tunnel.mtu = mtu.is_number_integer() ? mtu.get<int>() : 0;
    co_return tunnel;
}

Task<KillSwitch> NetdClient::setKillSwitch(KillSwitch killSwitch, std::chrono::milliseconds timeout) {
    co_await open(timeout);
    Json change = Json::object();
    change["v"] = 1;
    change["op"] = "kill_switch";
    change["kill_switch"] = killSwitch.on;
    change["allow_lan"] = killSwitch.allowLan;
    const Json answer = co_await request(std::move(change), timeout);
    const Json on = answer.value("kill_switch", Json());
    if (!on.is_boolean()) {
        close();
        throw NetdError(QStringLiteral("protocol"), QStringLiteral("kill_switch answered without saying what is in"));
    }
    // allow_lan is not checked strictly; a missing value reads as false.
    co_return KillSwitch{on.get<bool>(), answer.value("allow_lan", Json()) == true};
}

Task<> NetdClient::lift(std::chrono::milliseconds timeout) {
    // Reuses an open connection or makes one, so disconnect() below finds it open and sends its
    // request.
    co_await open(kHelloTimeout);
    co_await disconnect(timeout);
}

Task<> NetdClient::disconnect(std::chrono::milliseconds timeout) {
    // A closed connection has already taken our tunnel down.
    if (!isOpen()) co_return;
    try {
        Json disconnect = Json::object();
        disconnect["v"] = 1;
        disconnect["op"] = "disconnect";
        // Any successful answer will do; its contents are ignored.
        co_await request(std::move(disconnect), timeout);
    } catch (const NetdError &) {
        // The connection is dropped on failure as on success, then the error goes on to the
        // caller.
        close();
        throw;
    }
    close();
}

} // namespace velto
