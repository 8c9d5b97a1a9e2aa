/*
 * Gives each GUI test one root QQuickView over the fixture's app state, along with the checks a
 * screen must pass. The suite setup registers the QML types and chains a message handler that
 * collects warnings from the app's QML resources into one static list. TearDown destroys the view
 * first, so warnings raised while the tree is torn down still count; it then fails the test if any
 * were recorded and empties the list for the next test. show must run before any helper that reads
 * view, since they all dereference it without a check. look waits for page transitions to finish,
 * saves a screenshot, then checks overlaps and accessible names on a rendered frame.
 */
#include "screen_fixture.h"

#include "gate.h"
#include "main.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>

#include <algorithm>
#include <functional>

namespace velto::testing {

namespace {

// A function-local static, so the list exists before the first message arrives whatever the static
// initialization order; it is shared by every test in the process.
QStringList &qmlWarnings() {
    static QStringList warnings;
    return warnings;
}

// The handler installed before ours. Each message is passed on to it, so ordinary logging still
// reaches its usual output.
QtMessageHandler previousHandler = nullptr;

void recordQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Only warnings, criticals and fatals whose text carries the app's QML resource prefix are
    // kept. Debug and info output and messages from elsewhere are only forwarded.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("qrc:/Velto/")))
        qmlWarnings() << message;
    if (previousHandler) previousHandler(type, context, message);
}

} // namespace

void ScreenTest::SetUpTestSuite() {
    registerQml();
    // The comma expression runs inside a static initializer, so the handler is installed once even
    // though SetUpTestSuite runs for each fixture class. A second install would store
    // recordQmlWarnings itself in previousHandler, and every message would then recurse.
    static const bool installed = (previousHandler = qInstallMessageHandler(recordQmlWarnings), true);
    (void)installed;
}

void ScreenTest::TearDown() {
    // Resetting before the check makes warnings emitted while the QML tree is destroyed fail this
    // test rather than the next one.
    view.reset();
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join(QStringLiteral("\n")).toStdString();
    qmlWarnings().clear();
}

Strings &ScreenTest::strings() {
    // One Strings for all tests. Each show sets its language, so bindings follow the language of
    // the latest show or setLanguage call.
    static Strings s;
    return s;
}

void ScreenTest::show(int width, const QString &language) { show(width, language, app.context); }

void ScreenTest::show(int width, const QString &language, AppContext &context) {
    strings().setLanguage(language);
    // Width as given and 800 high. The view is replaced on every call, so an earlier window is
    // destroyed.
    view = createRootView(width, 800, strings());
    ASSERT_NE(view->rootObject(), nullptr);
    // Both overloads differ only in which AppContext the root receives here.
    view->rootObject()->setProperty("context", QVariant::fromValue(&context));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Keys reach the active window only.
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
}

// Reads the catalogue of the named language, not the shared strings(), so an expectation does not
// depend on the language currently shown.
QString ScreenTest::t(const char *key, const QString &language) { return S::of(language).t(QString::fromLatin1(key)); }

bool ScreenTest::sees(const QString &text) { return waitForText(*view, text); }

QStringList ScreenTest::texts() { return visibleTexts(view->contentItem()); }

void ScreenTest::look(const QString &name) {
    // Not halfway through a page sliding in or out.
    QQuickItem *pages = item(QStringLiteral("pages"));
    // On a screen without a pages item there is nothing to wait for, and the wait passes at once.
    EXPECT_TRUE(waitUntil([&] { return !pages || !pages->property("busy").toBool(); }));
    screenshot(*view, name);
    view->grabWindow(); // a rendered frame: every layout has placed its items
    const QStringList overlaps = overlappingTexts(view->contentItem());
    EXPECT_TRUE(overlaps.isEmpty()) << name.toStdString() << ": " << overlaps.join(QStringLiteral("; ")).toStdString();
    const Named named = accessibleControls(view->contentItem());
    EXPECT_TRUE(named.unnamed.isEmpty()) << name.toStdString() << ": "
                                         << named.unnamed.join(QStringLiteral(", ")).toStdString();
}

// A depth-first walk. An invisible item is skipped with its whole subtree, so hidden controls
// neither count nor fail. Items with other roles, or with no accessible interface, are not
// counted, but their children are still visited.
ScreenTest::Named ScreenTest::accessibleControls(QQuickItem *root) {
    Named out;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
        if (!i->isVisible()) return;
        if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(i)) {
            const QAccessible::Role role = a->role();
            if (role == QAccessible::Button || role == QAccessible::PushButton || role == QAccessible::StaticText ||
                role == QAccessible::Graphic || role == QAccessible::RadioButton || role == QAccessible::CheckBox ||
                role == QAccessible::EditableText || role == QAccessible::PageTab) {
                ++out.seen;
                if (a->text(QAccessible::Name).trimmed().isEmpty())
                    out.unnamed << QString::fromLatin1(i->metaObject()->className()) + QLatin1Char(':') +
                                       i->objectName();
            }
        }
        for (QQuickItem *child : i->childItems()) walk(child);
    };
    if (root) walk(root);
    return out;
}

// findChild searches the root object's whole QObject subtree and returns the first match, or null
// when the screen holds none.
HomeController *ScreenTest::home() { return view->rootObject()->findChild<HomeController *>(); }

Navigator *ScreenTest::navigator() { return view->rootObject()->findChild<Navigator *>(); }

QQuickItem *ScreenTest::item(const QString &name) { return findItem(view->contentItem(), name); }

QQuickItem *ScreenTest::create(const QByteArray &qml) {
    QQmlComponent component(view->engine());
    // The two imports are prepended, so a test passes only the component body.
    component.setData("import QtQuick\nimport Velto\n" + qml, QUrl(QStringLiteral("qrc:/test.qml")));
    // Creation is split so the item has its parent before completeCreate; Component.onCompleted
    // then already finds it inside the window.
    QObject *object = component.beginCreate(view->rootContext());
    auto *made = qobject_cast<QQuickItem *>(object);
    if (!made) {
        // The test is marked failed but continues; the caller gets null and must check it.
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    made->setParentItem(view->contentItem());
    component.completeCreate();
    return made;
}

void ScreenTest::click(QQuickItem *target) {
    ASSERT_NE(target, nullptr);
    // Clicks the target's centre mapped to scene coordinates. A zero-sized target is clicked at
    // its top-left corner.
    QTest::mouseClick(view.get(), Qt::LeftButton, {},
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
}

} // namespace velto::testing

namespace velto::testing {

void ScreenTest::scrollToEnd(QQuickItem *target) {
    QQuickItem *page = target;
    while (page && !page->inherits("QQuickFlickable")) page = page->parentItem();
    ASSERT_NE(page, nullptr);
    const qreal end = page->property("contentHeight").toReal() - page->height();
    // For example, contentHeight 1200 in a page 800 high gives contentY 400. Content shorter than
    // the page gives a negative end, which is clamped to 0 so the page stays at its top.
    page->setProperty("contentY", std::max<qreal>(0, end));
}

} // namespace velto::testing
