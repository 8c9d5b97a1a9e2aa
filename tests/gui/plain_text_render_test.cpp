// The service's words as the window shows them: HTML in them (an image that names a web address,
// bold) is shown as it is written and fetches nothing.
#include "screen_fixture.h"

#include "api/api_exception.h"
#include "gate.h"
#include "ui/login/login_controller.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// A web server on loopback that notes the path of every request and answers none of them.
class Listener {
public:
    // A loopback HTTP server records the path of each request and answers 404. The tests use it to
    // put HTML that loads an image from this server into service texts, and then check two things:
    // that every window text holding that HTML displays it as plain text, and that the server saw
    // no request. A final rich-text sentinel forces one known fetch, so the absence of any other
    // can be trusted. The first test checks the home tab and several shared components made from
    // QML snippets. The second checks a login failure message.
    Listener() {
        // Listens on any free port. The port is read back in `markup` and checked through
        // `listening`.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Only the request line is needed. The "noted" flag ensures each connection is
                    // recorded once, however many reads follow.
                    if (socket->property("noted").toBool() || !socket->canReadLine()) return;
                    socket->setProperty("noted", true);
                    // The path is the second space-separated field of the request line, for
                    // example "/tariff" from "GET /tariff HTTP/1.1".
                    paths << QString::fromLatin1(socket->readLine()).section(u' ', 1, 1);
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                // Each socket is parented to the server and deleted once the peer disconnects.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listening() const { return server_.isListening(); }
    // Service text named `name` with an image from this server at /name.
    QString markup(const QString &name) const {
        return QStringLiteral("<b>%1</b><img src='http://127.0.0.1:%2/%1'>").arg(name).arg(server_.serverPort());
    }

    QStringList paths;

private:
    QTcpServer server_;
};

class PlainTextRenderTest : public ScreenTest {
protected:
    // Every text item under the window that holds this text: each must show it as plain text.
    QList<QQuickItem *> holding(const QString &text) {
        QList<QQuickItem *> found;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            // The text must match exactly, and hidden items are included, so every copy of the
            // markup is checked, not only the visible one.
            if (i->inherits("QQuickText") && i->property("text").toString() == text) found << i;
            for (QQuickItem *child : i->childItems()) walk(child);
        };
        walk(view->contentItem());
        return found;
    }
    void expectShownAsWritten(const QStringList &names) {
        for (const QString &name : names) {
            const QList<QQuickItem *> items = holding(listener.markup(name));
            EXPECT_FALSE(items.isEmpty()) << name.toStdString() << " is not shown";
            for (QQuickItem *i : items) {
                // Compared as integers, because QML's Text.PlainText and Qt::PlainText share the
                // same value.
                EXPECT_EQ(i->property("textFormat").toInt(), int(Qt::PlainText))
                    << name.toStdString() << " in " << i->metaObject()->className();
            }
        }
    }
    // A text made to fetch its image comes after all the others: once it arrives, every earlier
    // fetch would have too.
    void expectNothingElseFetched() {
        // This text uses RichText on purpose, so it does fetch its image.
        ASSERT_NE(create("Text { textFormat: Text.RichText; text: \"" +
                         listener.markup(QStringLiteral("sentinel")).toUtf8() + "\" }"),
                  nullptr);
        ASSERT_TRUE(waitUntil([&] { return listener.paths.contains(QStringLiteral("/sentinel")); }, 10000));
        // The sentinel's path must be the only one recorded. Any earlier rendered image would have
        // added its own path first.
        EXPECT_EQ(listener.paths, QStringList{QStringLiteral("/sentinel")});
    }

    Listener listener;
};

TEST_F(PlainTextRenderTest, TheHomeTabAndTheSharedComponentsShowMarkupAsWritten) {
    ASSERT_TRUE(listener.listening());
    Subscription subscription = HomeFixture::subscription();
    subscription.tariffName = listener.markup(QStringLiteral("tariff"));
    app.account.subscriptionReply.value = subscription;
    // The location name comes from the "remarks" field of the subscription body. The single
    // outbound gives it a tag.
    const Json location{{"remarks", listener.markup(QStringLiteral("location")).toStdString()},
                        {"outbounds", Json::array({{{"tag", "de"}}})}};
    app.subscriptions.bodyReply.value = Json::array({location}).dump();
    app.boot();
    show(430, QStringLiteral("ru"));
    ASSERT_TRUE(sees(listener.markup(QStringLiteral("tariff")))) << texts().join(" | ").toStdString();
    ASSERT_TRUE(sees(listener.markup(QStringLiteral("location")))) << texts().join(" | ").toStdString();

    // Wraps the markup as a double-quoted QML string literal, ready to paste into a component
    // snippet.
    auto quoted = [&](const char *name) { return "\"" + listener.markup(QString::fromLatin1(name)).toUtf8() + "\""; };
    // The snack shows its message from `Component.onCompleted`, so the text is present once
    // creation has finished.
    ASSERT_NE(create("Item { width: 400; height: 300; Snack { id: snack; Component.onCompleted: snack.show(" +
                     quoted("snack") + ") } }"),
              nullptr);
    ASSERT_NE(create("LabeledField { width: 300; label: " + quoted("field_label") +
                     "; warning: " + quoted("field_warning") + "; text: " + quoted("field_text") + " }"),
              nullptr);
    ASSERT_NE(
        create("ListRow { width: 300; title: " + quoted("row_title") + "; subtitle: " + quoted("row_subtitle") + " }"),
        nullptr);
    ASSERT_NE(create("VeltoButton { text: " + quoted("button") + " }"), nullptr);
    ASSERT_NE(create("ChoiceChip { text: " + quoted("chip") + " }"), nullptr);
    // The test waits for the snack text before checking formats, since it appears only after the
    // component completes.
    ASSERT_TRUE(sees(listener.markup(QStringLiteral("snack"))));

    expectShownAsWritten({QStringLiteral("tariff"), QStringLiteral("location"), QStringLiteral("snack"),
                          QStringLiteral("field_label"), QStringLiteral("field_warning"), QStringLiteral("row_title"),
                          QStringLiteral("row_subtitle"), QStringLiteral("button"), QStringLiteral("chip")});
    expectNothingElseFetched();
}

TEST_F(PlainTextRenderTest, TheLoginScreenShowsAFailureAsWritten) {
    ASSERT_TRUE(listener.listening());
    // A 503 whose message is the markup. Login fails, and the screen must show the message as
    // written.
    app.account.emailLoginReply.failure = failure(ApiException(503, listener.markup(QStringLiteral("failure"))));
    // The app is not booted, so the login screen is what shows.
    show(430, QStringLiteral("ru"));
    auto *login = view->rootObject()->findChild<LoginController *>();
    ASSERT_NE(login, nullptr);
    // Login mode is chosen first, then the credentials are set directly on the controller, so the
    // request goes out without typing.
    login->setMode(LoginController::Mode::Login);
    login->setProperty("email", QStringLiteral("a@b.test"));
    login->setProperty("password", QStringLiteral("secret-pw"));
    login->loginEmail();
    ASSERT_TRUE(sees(listener.markup(QStringLiteral("failure")))) << texts().join(" | ").toStdString();
    expectShownAsWritten({QStringLiteral("failure")});
    expectNothingElseFetched();
}

} // namespace
} // namespace velto::testing
