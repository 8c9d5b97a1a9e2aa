// How long two long pages take to show and how smoothly they scroll under Xvfb: a support
// conversation of 500 messages and the server status page with 300 directions, each beside a
// bare list of as many plain rows measured in the same run. Prints medians and their ratios.
// The status page is measured with its feed given in-process, as the conversation comes from the
// fake account, and again with the feed over loopback HTTPS, as a user opens it.
#include "home_fixture.h"
#include "https_test_server.h"
#include "main.h"
#include "ui/navigator.h"
#include "ui/server_status/server_status_controller.h"
#include "json/json.h"

#include "complete.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace velto;
using namespace velto::testing;

namespace {

// Times for one view, in milliseconds counted from just before its QML is compiled, so
// firstFrameMs covers creating the page as well as drawing it.
struct Figures {
    double firstFrameMs = 0;
    double medianFrameMs = 0;
    double slowFrameMs = 0; // the 95th percentile
    // The status page waits for its feed over HTTPS (on loopback here), which the conversation,
    // given by the fake account, does not: when that answer came, so the page's own share shows.
    double feedAnswerMs = 0;
};

// Takes values by copy, so sorting leaves the caller's vector alone. It picks the element at rank
// p·(n−1) rounded: with 20 frames and p = 0.95 the index is 0.95·19 + 0.5 = 18.55, truncated to
// 18; with 5 runs the median index is 2.5, so 2, the middle one. An empty vector gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Shows the QML, waits until `ready` holds on a drawn frame, then scrolls the flickable named
// `listName` to its end, 60 px a frame, and times every frame.
Figures measure(QQmlEngine *engine, QQmlContext *context, const QByteArray &qml, const QString &listName,
                const std::function<bool(QQuickItem *)> &ready, const std::function<void(QQuickItem *)> &prepare = {}) {
    // Every view shares the one engine and its context properties, so each page is built against
    // the same benchContext, benchFeedless and benchNavigator objects.
    QQuickView view(engine, nullptr);
    view.resize(430, 800);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(QColor(0x07, 0x03, 0x0E));
    QElapsedTimer clock;
    clock.start();
    QQmlComponent component(engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Velto\n" + qml,
                      QUrl(QStringLiteral("qrc:/bench.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create(context));
    // A snippet that fails to compile or create ends the whole benchmark at once, with the QML
    // errors printed.
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    // prepare runs on the created root before it is put in the view and shown; the in-process
    // status feed is given here.
    if (prepare) prepare(root);
    view.setContent(QUrl(), &component, root);
    Figures figures;
    // Only the status page carries a ServerStatusController. For it, the first snapshotChanged
    // marks when its feed answered, and later snapshots leave the figure alone. The connection is
    // tied to view, so it ends when this call returns.
    if (auto *status = root->findChild<ServerStatusController *>())
        QObject::connect(status, &ServerStatusController::snapshotChanged, &view, [&] {
            if (figures.feedAnswerMs == 0) figures.feedAnswerMs = double(clock.nsecsElapsed()) / 1e6;
        });
    view.show();
    bool shown = false;
    std::vector<double> frames;
    qint64 last = 0;
    QQuickItem *list = nullptr;
    QEventLoop loop;
    // Frames before ready holds are ignored. The first ready frame gives firstFrameMs and looks up
    // the list, and each later frame adds its interval since the one before, so frames holds one
    // interval per scroll step.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (!shown) {
            if (!ready(root)) return;
            shown = true;
            figures.firstFrameMs = double(now) / 1e6;
            // In the bare list the root is itself the list, so it is checked before its children
            // are searched.
            list = root->objectName() == listName ? root : root->findChild<QQuickItem *>(listName);
            if (!list) {
                std::fprintf(stderr, "no list to scroll\n");
                std::exit(1);
            }
        } else {
            frames.push_back(double(now - last) / 1e6);
        }
        last = now;
        // The scroll limit: if 500 bare rows of 64 px give a contentHeight of 32000 in the 800 px
        // view, end is 31200, reached in 520 steps of 60 px.
        const double end = list->property("contentHeight").toDouble() - list->height();
        const double y = list->property("contentY").toDouble();
        if (y >= end - 1 || frames.size() >= 2000) {
            loop.quit();
            return;
        }
        // min makes the last step land exactly on end, which the next frame's check then sees.
        // update requests the next frame, so the frameSwapped chain keeps going.
        list->setProperty("contentY", std::min(end, y + 60));
        view.update();
    });
    // A page that never becomes ready or never reaches its end is given up after two minutes; the
    // intervals gathered so far still count.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    figures.medianFrameMs = percentile(frames, 0.5);
    figures.slowFrameMs = percentile(frames, 0.95);
    return figures;
}

// A bare list of plain rows, the same count and about the same height.
QByteArray bareList(int rows) {
    // A number as model makes that many delegates, with index 0 to rows − 1; rows are 64 px high
    // and alternate two colours by index parity.
    return QByteArray("ListView { objectName: \"bareList\"; anchors.fill: parent; model: ") + QByteArray::number(rows) +
           "; delegate: Rectangle { width: ListView.view.width; height: 64; color: index % 2 ? \"#150B26\" : "
           "\"#1A0F2E\";"
           " Text { anchors.centerIn: parent; color: \"white\"; text: \"row \" + index } } }";
}

// Each ratio is the page's figure divided by the bare list's, so 2.00x means the page took twice
// as long.
void report(const char *what, const Figures &page, const Figures &bare) {
    std::printf("%s: first frame %.0f ms (bare list %.0f ms, %.2fx); frame while scrolling median %.1f ms (bare %.1f "
                "ms, %.2fx), "
                "95th percentile %.1f ms (bare %.1f ms, %.2fx)\n",
                what, page.firstFrameMs, bare.firstFrameMs, page.firstFrameMs / bare.firstFrameMs, page.medianFrameMs,
                bare.medianFrameMs, page.medianFrameMs / bare.medianFrameMs, page.slowFrameMs, bare.slowFrameMs,
                page.slowFrameMs / bare.slowFrameMs);
    // Only runs whose page emitted a snapshot have feedAnswerMs above zero; the second number is
    // how long after that answer the first ready frame came.
    if (page.feedAnswerMs > 0)
        std::printf(
            "  of which waiting for the feed's HTTPS answer: %.0f ms; the rows were on screen %.0f ms after it\n",
            page.feedAnswerMs, page.firstFrameMs - page.feedAnswerMs);
}

// Takes the median of each field separately over all runs, so the result can mix figures from
// different runs; with 5 runs each field is its third smallest value.
Figures median(std::vector<Figures> runs) {
    const auto of = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures &f : runs) values.push_back(f.*field);
        return percentile(values, 0.5);
    };
    return {of(&Figures::firstFrameMs), of(&Figures::medianFrameMs), of(&Figures::slowFrameMs),
            of(&Figures::feedAnswerMs)};
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    registerQml();
    Strings strings;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("S"), &strings);

    // The fake account's ticket reply becomes a thread of 500 messages with id 1, the ticketId the
    // TicketPage snippet asks for; the third field is true for odd i.
    HomeFixture fixture;
    TicketDetail thread;
    thread.id = 1;
    thread.title = QStringLiteral("Долгий разговор");
    for (int i = 0; i < 500; ++i)
        thread.messages.push_back(
            {i, QStringLiteral("Сообщение %1: в отеле по Wi-Fi ни одна локация не работает, дома всё хорошо.").arg(i),
             i % 2 == 1, false});
    fixture.account.ticketReply.value = thread;

    // The status feed: 10 groups of 30 items give 300 directions, item i of group g numbered g·30
    // + i, so 0 to 299. A comma is written only before the second and later entries, which keeps
    // the JSON valid.
    HttpsTestServer feed;
    QByteArray groups = "[";
    for (int g = 0; g < 10; ++g) {
        groups += (g ? ",{" : "{") + QByteArray("\"title\": \"Группа ") + QByteArray::number(g) + "\", \"items\": [";
        for (int i = 0; i < 30; ++i)
            groups += (i ? ",{" : "{") + QByteArray("\"name\": \"Направление ") + QByteArray::number(g * 30 + i) +
                      "\", \"state\": \"ok\", \"uptime\": 99.9, \"ms\": 42}";
        groups += "]}";
    }
    groups += "]";
    const QByteArray document = "{\"stale\": false, \"total\": 300, \"down\": 0, \"groups\": " + groups + "}";
    feed.route("/status.json", {HttpsTestServer::Route::Kind::Respond, 200, document});
    // Like the conversation from the fake account, the same feed given in-process: the page's own cost.
    const ServerStatusSnapshot snapshot =
        ServerStatusSnapshot::fromJson(parseJson(std::string_view(document.constData(), document.size())));
    // Used as measure's prepare. It gives the page's controller a feed coroutine that returns the
    // parsed snapshot and then refreshes, all before the view is shown. snapshot is captured by
    // reference and lives until main returns.
    const auto givenFeed = [&snapshot](QQuickItem *root) {
        auto *controller = root->findChild<ServerStatusController *>();
        controller->setFeed([&snapshot]() -> Task<ServerStatusSnapshot> { co_return snapshot; });
        controller->refresh();
    };
    // context points the status page at the loopback server and its CA file; noFeed and feedless
    // are the same but with no status URL, for the variant fed in-process.
    Settings settings = Settings::compiledDefaults();
    settings.statusUrl = feed.url("/status.json").toString();
    settings.caFile = feed.caFile();
    AppContext context(fixture.state, fixture.account, settings, [](const QUrl &) { return true; });
    Settings noFeed = settings;
    noFeed.statusUrl.clear();
    AppContext feedless(fixture.state, fixture.account, noFeed, [](const QUrl &) { return true; });
    fixture.boot();
    Navigator navigator;
    engine.rootContext()->setContextProperty(QStringLiteral("benchContext"), &context);
    engine.rootContext()->setContextProperty(QStringLiteral("benchFeedless"), &feedless);
    engine.rootContext()->setContextProperty(QStringLiteral("benchNavigator"), &navigator);

    // The optional first argument is the run count: a non-number or anything below 1 gives 1, and
    // no argument gives 5.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<Figures> conversation, conversationBare, status, statusOverHttps, statusBare;
    // Each run measures every page next to its bare list, so slow or fast stretches of the machine
    // fall on both sides of each ratio.
    for (int i = 0; i < runs; ++i) {
        conversation.push_back(measure(&engine, engine.rootContext(),
                                       "TicketPage { context: benchContext; navigator: benchNavigator; ticketId: 1 }",
                                       QStringLiteral("thread"), [](QQuickItem *root) {
                                           auto *list = root->findChild<QQuickItem *>(QStringLiteral("thread"));
                                           return list && list->property("count").toInt() == 500;
                                       }));
        conversationBare.push_back(measure(&engine, engine.rootContext(), bareList(500), QStringLiteral("bareList"),
                                           [](QQuickItem *) { return true; }));
        const auto statusShown = [](QQuickItem *root) {
            auto *list = root->findChild<QQuickItem *>(QStringLiteral("statusList"));
            // Ready once the status list is visible and over 300 · 30 = 9000 px tall, that is,
            // more than 30 px per direction on average.
            return list && list->isVisible() && list->property("contentHeight").toDouble() > 300 * 30;
        };
        status.push_back(measure(&engine, engine.rootContext(),
                                 "ServerStatusPage { context: benchFeedless; navigator: benchNavigator }",
                                 QStringLiteral("statusList"), statusShown, givenFeed));
        statusOverHttps.push_back(measure(&engine, engine.rootContext(),
                                          "ServerStatusPage { context: benchContext; navigator: benchNavigator }",
                                          QStringLiteral("statusList"), statusShown));
        statusBare.push_back(measure(&engine, engine.rootContext(), bareList(300), QStringLiteral("bareList"),
                                     [](QQuickItem *) { return true; }));
    }
    report("conversation of 500 messages", median(conversation), median(conversationBare));
    report("server status with 300 directions", median(status), median(statusBare));
    report("the same, its feed over loopback HTTPS", median(statusOverHttps), median(statusBare));
    return 0;
}
