#pragma once

// A window showing the app's root over a signed-in fixture state, and what a test does with it.
#include "home_fixture.h"
#include "item_tree.h"
#include "l10n/strings.h"
#include "ui/home/home_controller.h"
#include "ui/navigator.h"

#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>

namespace velto::testing {

class ScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    // A warning from the app's QML (a broken binding, a misplaced attached property) fails the test.
    void TearDown() override;
    static Strings &strings();

    // The root view at a width, 800 high, in a language, shown and active.
    void show(int width, const QString &language);
    // The same over another context (other settings, say) for the same state.
    void show(int width, const QString &language, AppContext &context);
    static QString t(const char *key, const QString &language);
    bool sees(const QString &text);
    QStringList texts();
    // What a user sees: saved as a picture for review, no text drawn over another, and every
    // control, text and picture named for a screen reader.
    void look(const QString &name);
    // The controls, texts and pictures under an item as a screen reader meets them: how many,
    // and those it could not name.
    struct Named {
        int seen = 0;
        QStringList unnamed;
    };
    static Named accessibleControls(QQuickItem *root);
    HomeController *home();
    Navigator *navigator();
    QQuickItem *item(const QString &name);
    // A component of the app made from QML text, placed in the shown window.
    QQuickItem *create(const QByteArray &qml);
    void click(QQuickItem *target);
    // Scrolls the page that holds target to its end.
    void scrollToEnd(QQuickItem *target);

    HomeFixture app;
    std::unique_ptr<QQuickView> view;
};

} // namespace velto::testing
