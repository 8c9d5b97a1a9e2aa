// Each screen rendered under Xvfb with fixture state: its key texts are in the item tree.
#include "screen_fixture.h"
#include "theme/theme.h"

#include "complete.h"
#include "gate.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSignalSpy>

#include <QTest>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

using ScreensRenderTest = ScreenTest;

TEST_F(ScreensRenderTest, LoginScreenFollowsTheLanguage) {
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        // Each pass replaces the view, so look saves a separate picture for each language.
        show(430, language);
        EXPECT_TRUE(sees(QStringLiteral("Velto VPN")));
        for (const char *key : {"tagline", "login_telegram", "reg_create", "login_email"})
            EXPECT_TRUE(sees(t(key, language))) << key << ": " << texts().join(" | ").toStdString();
        look(QStringLiteral("login-") + language);
    }
    // A language change reaches every binding at once.
    strings().setLanguage(QStringLiteral("ru"));
    // The view is still the en one from the loop's last pass. Only the shared strings switch to
    // ru, with no new show, so the ru text must arrive through the existing bindings.
    EXPECT_TRUE(sees(t("login_telegram", QStringLiteral("ru"))));
}

TEST_F(ScreensRenderTest, HomeScreenShowsEachTabNarrowAndWide) {
    // velto-netd answered: the kill switch shows its default, on.
    app.engine.killSwitchService = true;
    app.boot();
    struct Case {
        int width;
        bool rail;
    };
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        // Sets the app state's language as well as the strings' language that show sets, so both
        // agree for each pass.
        complete(app.state.setLanguage(language));
        // At 430 the narrow layout must show the bottom bar and no rail, and at 900 the reverse.
        // Checking both items both ways fails a layout that shows both or neither.
        for (const Case c : {Case{430, false}, Case{900, true}}) {
            SCOPED_TRACE((language + QStringLiteral(" ") + QString::number(c.width)).toStdString());
            show(c.width, language);
            ASSERT_TRUE(sees(t("nav_locations", language))) << texts().join(" | ").toStdString();
            EXPECT_EQ(shown(findItem(view->contentItem(), QStringLiteral("rail"))), c.rail);
            EXPECT_EQ(shown(findItem(view->contentItem(), QStringLiteral("bottomBar"))), !c.rail);
            const QString suffix =
                QStringLiteral("-") + language + (c.rail ? QStringLiteral("-wide") : QStringLiteral("-narrow"));

            EXPECT_TRUE(sees(t("disconnected", language)));
            // These literals are expected unchanged in both languages.
            EXPECT_TRUE(sees(QStringLiteral("Стандарт")));
            // The same amount is written with a decimal comma in ru and a decimal point in en.
            EXPECT_TRUE(sees(language == QStringLiteral("ru") ? QStringLiteral("12,5 / 50 ГБ")
                                                              : QStringLiteral("12.5 / 50 GB")));
            EXPECT_TRUE(sees(QStringLiteral("⚡ Авто")));
            look(QStringLiteral("home-0-home") + suffix);

            // Tabs are switched through the controller, by index 0 to 3, within the same view.
            home()->setSelectedTab(1);
            EXPECT_TRUE(sees(QStringLiteral("Germany")));
            EXPECT_TRUE(sees(QStringLiteral("Белые списки")));
            look(QStringLiteral("home-1-locations") + suffix);

            home()->setSelectedTab(2);
            EXPECT_TRUE(sees(t("autoconnect", language)));
            EXPECT_TRUE(sees(t("adblock_hint", language)));
            look(QStringLiteral("home-2-modes") + suffix);

            home()->setSelectedTab(3);
            EXPECT_TRUE(sees(t("invite", language)));
            EXPECT_TRUE(sees(t("account", language)));
#ifdef Q_OS_LINUX
            EXPECT_TRUE(sees(t("socks_fallback", language)));
            // Checked only in Linux builds. The hint's {address} placeholder is filled before
            // matching.
            EXPECT_TRUE(
                sees(t("socks_fallback_hint", language).replace(QStringLiteral("{address}"), "127.0.0.1:10900")));
#endif
            look(QStringLiteral("home-3-settings") + suffix);
#ifdef Q_OS_LINUX
            // The kill switch's rows end the tab: scrolled to them.
            for (const char *key : {"kill_switch", "kill_switch_hint", "allow_lan", "allow_lan_hint"})
                EXPECT_TRUE(sees(t(key, language))) << key;
            scrollToEnd(item(QStringLiteral("allowLan")));
            look(QStringLiteral("home-3-settings-end") + suffix);
#endif
        }
    }
}

// The kill switch holding with no tunnel (here after a failed connect): said under the status,
// with its disconnect beside it; gone once that is pressed.
TEST_F(ScreensRenderTest, TheBlockIsSaidWithTheDisconnectThatLiftsIt) {
    // The engine reads the kill switch from the app state on each call instead of a fixed flag.
    app.engine.killSwitch = [this] { return app.state.killSwitch(); };
    app.engine.failWith = QStringLiteral("handshake");
    app.boot();
    // failWith makes the connect started by toggle fail. Waiting for Error gives the state this
    // test needs: a block with no tunnel.
    complete(app.state.toggle());
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Error; }));
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        complete(app.state.setLanguage(language));
        for (const int width : {430, 900}) {
            SCOPED_TRACE((language + QStringLiteral(" ") + QString::number(width)).toStdString());
            show(width, language);
            EXPECT_TRUE(sees(t("internet_blocked", language))) << texts().join(" | ").toStdString();
            EXPECT_TRUE(sees(t("unblock_disconnect", language)));
            // The threshold only names the picture: 430 becomes -narrow and 900 -wide.
            look(QStringLiteral("home-0-home-blocked-") + language +
                 (width > 760 ? QStringLiteral("-wide") : QStringLiteral("-narrow")));
        }
    }
    // The last view shown is en at 900, so it is the en text that must disappear.
    click(item(QStringLiteral("unblockButton")));
    EXPECT_TRUE(waitUntil([&] { return !texts().contains(t("internet_blocked", QStringLiteral("en"))); }))
        << texts().join(" | ").toStdString();
    // Pressing the button must lift the block and disconnect exactly once.
    EXPECT_FALSE(app.engine.block);
    EXPECT_EQ(app.engine.disconnectCalls, 1);
}

TEST_F(ScreensRenderTest, CopyDiagnosticsPutsTheReportOnTheClipboardAndSaysSo) {
    app.boot();
    complete(app.state.setLanguage(QStringLiteral("en")));
    QStringList copied;
    // The copy action is replaced by a recorder, so the test reads what was copied through the
    // context.
    app.context.setCopyText([&copied](const QString &text) { copied << text; });
    show(430, QStringLiteral("en"));
    home()->setSelectedTab(3);
    QQuickItem *row = item(QStringLiteral("copyDiagnostics"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(sees(t("diagnostics_hint", QStringLiteral("en"))));
    click(row);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(copied[0].startsWith(QStringLiteral("Velto VPN diagnostics\n"))) << copied[0].toStdString();
    EXPECT_TRUE(copied[0].contains(QStringLiteral("  signed in: yes\n"))) << copied[0].toStdString();
    // The confirmation may appear after the copy, so the test waits for it instead of checking at
    // once.
    EXPECT_TRUE(waitUntil([&] { return sees(t("diagnostics_copied", QStringLiteral("en"))); }))
        << texts().join(" | ").toStdString();
    look(QStringLiteral("home-3-settings-diagnostics-copied-en-narrow"));
}

// The SOCKS mode is said under the status, in both languages and at both widths.
TEST_F(ScreensRenderTest, ConnectedInTheSocksModeSaysSo) {
    app.checker.reply.value = CheckResult{3, 87};
    // The engine reports the SOCKS mode with its address, which the status line must quote word
    // for word.
    app.engine.connectionMode = {TunnelMode::Socks, QStringLiteral("127.0.0.1:10900")};
    app.boot();
    app.connect();
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        complete(app.state.setLanguage(language));
        for (const int width : {430, 900}) {
            SCOPED_TRACE((language + QStringLiteral(" ") + QString::number(width)).toStdString());
            show(width, language);
            EXPECT_TRUE(sees(t("connected", language)));
            EXPECT_TRUE(sees(language == QStringLiteral("ru") ? QStringLiteral("Режим: только SOCKS, 127.0.0.1:10900")
                                                              : QStringLiteral("Mode: SOCKS only, 127.0.0.1:10900")))
                << texts().join(" | ").toStdString();
            look(QStringLiteral("home-0-home-socks-") + language +
                 (width > 760 ? QStringLiteral("-wide") : QStringLiteral("-narrow")));
        }
    }
}

TEST_F(ScreensRenderTest, ConnectedHomeShowsTheClockAndTheProbe) {
    app.checker.reply.value = CheckResult{3, 87};
    app.boot();
    app.connect();
    show(430, QStringLiteral("ru"));
    EXPECT_TRUE(sees(QStringLiteral("Подключено")));
    // The 87 here is the second figure given to the checker's reply.
    EXPECT_TRUE(sees(QStringLiteral("✅ Интернет через VPN идёт · 87 мс")));
    // Exactly one text shaped like hh:mm:ss. The test waits because the clock may appear after the
    // first frame.
    EXPECT_TRUE(waitUntil([&] {
        return texts().filter(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))).size() == 1;
    })) << texts().join(" | ").toStdString();
    look(QStringLiteral("home-connected-ru-narrow"));
}

// Every page of the navigator's table opens above home with its title, and back leaves it; a name
// that is no row opens nothing.
TEST_F(ScreensRenderTest, NavigatorOpensEachPageOfItsTableAboveHomeAndBack) {
    app.boot();
    show(430, QStringLiteral("ru"));
    ASSERT_NE(navigator(), nullptr);
    ASSERT_TRUE(sees(t("nav_locations", QStringLiteral("ru"))));
    auto *pages = item(QStringLiteral("pages"));
    ASSERT_NE(pages, nullptr);
    for (const Navigator::Destination &d : Navigator::destinations()) {
        if (d.sheet) continue; // sheets load their offers first: the purchase tests open them
        SCOPED_TRACE(d.name);
        // Each entry is opened by its name and must show its title, taken from the ru catalogue.
        navigator()->open(QString::fromLatin1(d.name));
        const QString title = t(d.titleKey, QStringLiteral("ru"));
        EXPECT_TRUE(waitUntil([&] { return texts().contains(title); })) << texts().join(" | ").toStdString();
        // Only the support and account pages are photographed; the rest are checked by title
        // alone.
        if (QByteArrayView(d.name) == "support" || QByteArrayView(d.name) == "account")
            look(QStringLiteral("page-") + QString::fromLatin1(d.name) + QStringLiteral("-ru-narrow"));
        navigator()->back();
        // Back must return to depth 0 before the next entry, so each page opens above home and not
        // above the previous page.
        EXPECT_TRUE(waitUntil([&] { return pages->property("depth").toInt() == 0; }));
    }

    navigator()->open(QStringLiteral("no_such_page"));
    // processEvents lets any queued push run before the check, so an unknown name that opened a
    // page would show here as depth above 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(pages->property("depth").toInt(), 0);
}

TEST_F(ScreensRenderTest, ButtonsArePillsInSentenceCaseAtTheirHeights) {
    show(430, QStringLiteral("ru"));
    QQuickItem *telegram = item(QStringLiteral("telegramButton"));
    ASSERT_NE(telegram, nullptr);
    // Height is 0 until the first layout pass, and the checks below need the laid-out size.
    ASSERT_TRUE(waitUntil([&] { return telegram->height() > 0; }));
    // Painted as high as the button is: no style insets shrink the pill.
    QQuickItem *shape = findItem(telegram, QStringLiteral("buttonShape"));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(telegram->height(), 56);
    EXPECT_EQ(shape->height(), 56);
    // A radius of half the height, 28 for 56, makes both ends full semicircles.
    EXPECT_EQ(shape->property("radius").toReal(), 28);

    QQuickItem *label = findItem(telegram, QStringLiteral("buttonLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), t("login_telegram", QStringLiteral("ru")));
    EXPECT_EQ(label->property("font").value<QFont>().capitalization(), QFont::MixedCase);
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(0x07, 0x03, 0x0E)); // on-primary
    EXPECT_EQ(shape->property("color").value<QColor>(), QColor(0xA8, 0x55, 0xF7));

    // The outlined button is drawn as one: a border, no fill.
    QQuickItem *create = nullptr;
    // The create button is picked by its ru text from among the Telegram button's siblings.
    for (QQuickItem *candidate : telegram->parentItem()->childItems())
        if (candidate->property("text").toString() == t("reg_create", QStringLiteral("ru"))) create = candidate;
    ASSERT_NE(create, nullptr);
    QQuickItem *outline = findItem(create, QStringLiteral("buttonShape"));
    // Outlined means a border wider than 0 and a fill with alpha 0.
    EXPECT_GT(outline->property("border").value<QObject *>()->property("width").toReal(), 0);
    EXPECT_EQ(outline->property("color").value<QColor>().alpha(), 0);
}

TEST_F(ScreensRenderTest, ATypedFieldKeepsItsLabelAboveTheText) {
    show(430, QStringLiteral("ru"));
    click(item(QStringLiteral("loginEmailChoice")));
    QQuickItem *email = item(QStringLiteral("email"));
    ASSERT_TRUE(waitUntil([&] { return shown(email); }));
    QQuickItem *label = findItem(email, QStringLiteral("fieldLabel"));
    ASSERT_NE(label, nullptr);
    // The topPadding of this input is taken as the top of the typed line.
    QQuickItem *input = label->parentItem()->parentItem(); // the field under its background

    email->forceActiveFocus();
    // Keys are sent to the window and reach the focused field; show made the window active so they
    // are delivered.
    for (const char c : std::string("demo@velto.test")) QTest::keyClick(view.get(), c);
    // Focus is moved away, so the label is checked in its unfocused, filled state.
    email->setFocus(false);
    view->contentItem()->forceActiveFocus();
    ASSERT_EQ(email->property("text").toString(), QStringLiteral("demo@velto.test"));

    // Focus gone and text typed: the label still names the field, floated above the typed line.
    EXPECT_TRUE(shown(label));
    EXPECT_EQ(label->property("text").toString(), t("email", QStringLiteral("ru")));
    const qreal textTop = input->property("topPadding").toReal();
    // The label must end at or above the text's top. For example, y 4 plus height 16 gives 20,
    // which passes against a topPadding of 24.
    EXPECT_TRUE(waitUntil([&] { return label->y() + label->height() <= textTop; }))
        << "label from " << label->y() << " to " << label->y() + label->height() << ", text from " << textTop;
    look(QStringLiteral("login-email-typed-ru"));
}

TEST_F(ScreensRenderTest, TheClockKeepsItsWidthWhateverItsDigits) {
    show(430, QStringLiteral("ru"));
    const QFont clockFont = veltoDarkTheme().clock.font;
    // Otherwise there is nothing to keep still.
    ASSERT_NE(QFontMetricsF(clockFont).horizontalAdvance(QLatin1Char('1')),
              QFontMetricsF(clockFont).horizontalAdvance(QLatin1Char('0')));
    // "11:11:11" and "00:08:00" have the same number of digits and colons, so equal widths show
    // every digit takes the same advance.
    QQuickItem *ones = create("TabularText { text: \"11:11:11\" }");
    QQuickItem *zeros = create("TabularText { text: \"00:08:00\" }");
    ASSERT_NE(ones, nullptr);
    ASSERT_NE(zeros, nullptr);
    EXPECT_GT(ones->implicitWidth(), 0);
    EXPECT_EQ(ones->implicitWidth(), zeros->implicitWidth());
}

TEST_F(ScreensRenderTest, LocationRowsLookDisabledWhileConnected) {
    app.boot();
    app.connect();
    show(430, QStringLiteral("ru"));
    home()->setSelectedTab(1);
    ASSERT_TRUE(sees(QStringLiteral("Germany")));
    QQuickItem *row = item(QStringLiteral("location"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isEnabled());
    EXPECT_LT(row->property("contentItem").value<QQuickItem *>()->opacity(), 0.5);
    look(QStringLiteral("home-1-locations-connected-ru-narrow"));
}

// Figures of every tone beside the locations, the fastest entry, and the list sorted by them. The
// figures are given: nothing is measured on the network here.
TEST_F(ScreensRenderTest, LocationsShowTheirLatency) {
    // Builds one subscription entry. Its vnext address is the host that the latency stub looks up.
    auto server = [](const char *name, const char *host) {
        return Json{{"remarks", name},
                    {"meta", {{"serverDescription", std::string("Сервер ") + host}}},
                    {"outbounds",
                     Json::array({{{"protocol", "vless"},
                                   {"settings", {{"vnext", Json::array({{{"address", host}, {"port", 443}}})}}}}})}};
    };
    app.subscriptions.bodyReply.value =
        Json::array({server("⚡ Авто", "auto"), server("🇩🇪 Germany", "de"), server("🇳🇱 Нидерланды", "nl"),
                     server("🇺🇸 United States of America", "us"), server("Белые списки", "wl")})
            .dump();
    // There is no figure for wl, so the stub returns a default LatencyFigure and the screen must
    // show a dash for it.
    const std::map<QString, LatencyFigure> figures{{"auto", 64}, {"de", 48}, {"nl", 212}, {"us", 640}};
    app.context.setMeasureLatency([figures](LatencyTarget target) -> Task<LatencyFigure> {
        // Every target is read as a TcpTarget; std::get throws bad_variant_access for any other
        // kind.
        const auto found = figures.find(std::get<TcpTarget>(target).host);
        co_return found == figures.end() ? LatencyFigure() : found->second;
    });
    app.boot();
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        complete(app.state.setLanguage(language));
        for (const int width : {430, 900}) {
            SCOPED_TRACE((language + QStringLiteral(" ") + QString::number(width)).toStdString());
            show(width, language);
            home()->setSelectedTab(1);
            const QString ms = t("milliseconds", language);
            ASSERT_TRUE(sees(QStringLiteral("48 ") + ms)) << texts().join(" | ").toStdString();
            EXPECT_TRUE(sees(QStringLiteral("640 ") + ms));
            EXPECT_TRUE(sees(QStringLiteral("— ")));
            EXPECT_TRUE(sees(t("latency_fastest", language)));
            const QString suffix =
                QStringLiteral("-") + language + (width > 760 ? QStringLiteral("-wide") : QStringLiteral("-narrow"));
            look(QStringLiteral("home-1-locations-latency") + suffix);
            click(item(QStringLiteral("sortByLatency")));
            // Germany (48) moves above ⚡ Авто (64); it is also the fastest entry's line at the top.
            EXPECT_TRUE(waitUntil([&] {
                const QStringList shown = texts();
                // lastIndexOf is used for Germany because the fastest line at the top also
                // contains it; the last occurrence is the list row.
                return shown.lastIndexOf(QStringLiteral("Germany")) < shown.indexOf(QStringLiteral("⚡ Авто"));
            })) << texts().join(" | ").toStdString();
            look(QStringLiteral("home-1-locations-latency-sorted") + suffix);
            click(item(QStringLiteral("fastest")));
            // The fastest entry must select the location with the lowest figure, 48.
            EXPECT_EQ(app.state.connection().location()->name, QStringLiteral("🇩🇪 Germany"));
        }
    }
}

TEST_F(ScreensRenderTest, TheConfirmationDialogEndsInOneOfThreeWays) {
    show(430, QStringLiteral("ru"));
    // The alias lets C++ reach the dialog through holder->property("dialog").
    QQuickItem *holder =
        create("Item { property alias dialog: d; anchors.fill: parent\n"
               "ConfirmDialog { id: d; title: \"Удалить устройство?\"; text: \"Его придётся добавить заново.\";"
               " confirmText: \"Удалить\"; destructive: true } }");
    ASSERT_NE(holder, nullptr);
    QObject *dialog = holder->property("dialog").value<QObject *>();
    ASSERT_NE(dialog, nullptr);
    QSignalSpy confirmed(dialog, SIGNAL(confirmed())), declined(dialog, SIGNAL(declined())),
        dismissed(dialog, SIGNAL(dismissed()));
    const auto openDialog = [&] {
        QMetaObject::invokeMethod(dialog, "open");
        // Open means the confirm button is shown and the opacity has reached exactly 1, with no
        // transition in progress.
        return waitUntil([&] {
            return shown(item(QStringLiteral("dialogConfirm"))) && !dialog->property("opacity").isNull() &&
                   dialog->property("opacity").toReal() == 1;
        });
    };
    const auto closed = [&] { return waitUntil([&] { return !dialog->property("visible").toBool(); }); };

    ASSERT_TRUE(openDialog());
    // destructive: true is checked through the colour of the confirm label.
    EXPECT_EQ(findItem(item(QStringLiteral("dialogConfirm")), QStringLiteral("buttonLabel"))
                  ->property("color")
                  .value<QColor>(),
              QColor(0xF8, 0x71, 0x71));
    look(QStringLiteral("dialog-confirm-ru"));
    click(item(QStringLiteral("dialogConfirm")));
    ASSERT_TRUE(closed());
    ASSERT_TRUE(openDialog());
    click(item(QStringLiteral("dialogCancel")));
    ASSERT_TRUE(closed());
    ASSERT_TRUE(openDialog());
    // Escape must end the dialog as dismissed, distinct from Cancel, which declines.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(closed());
    // Three openings ended three ways: each signal must fire exactly once.
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_EQ(declined.count(), 1);
    EXPECT_EQ(dismissed.count(), 1);
}

} // namespace
} // namespace velto::testing
