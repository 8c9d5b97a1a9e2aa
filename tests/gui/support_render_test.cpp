// The support page, the new-ticket sheet and a conversation as a user sees them.
#include "screen_fixture.h"

#include "complete.h"
#include "gate.h"

#include <QTest>

#include <functional>

namespace velto::testing {
namespace {

class SupportScreenTest : public ScreenTest {
protected:
    SupportScreenTest() {
        // Two tickets, 7 answered and 6 closed. Ticket 7's thread holds a message with HTML tags,
        // a reply and a third entry with empty text.
        Ticket answered;
        answered.id = 7;
        answered.title = QStringLiteral("Не подключается в отеле");
        answered.status = QStringLiteral("answered");
        answered.lastMessage = TicketMessage{3, QStringLiteral("Попробуйте локацию «Белые списки»"), true, false};
        Ticket closed;
        closed.id = 6;
        closed.title = QStringLiteral("Чек об оплате");
        closed.status = QStringLiteral("closed");
        app.account.ticketsReply.value = {answered, closed};
        TicketDetail thread;
        thread.id = 7;
        thread.title = answered.title;
        thread.status = QStringLiteral("answered");
        thread.messages = {
            {1, QStringLiteral("В отеле по Wi-Fi ни одна локация не работает, дома всё хорошо. <b>Жирным?</b>"), false,
             false},
            {2, QStringLiteral("Здравствуйте! В таких сетях помогает локация «Белые списки» или запасной протокол."),
             true, false},
            {3, QString(), true, true}};
        app.account.ticketReply.value = thread;
    }
    void openSupport(int width, const QString &language) {
        // The first call boots in the given language; later iterations keep the signed-in state
        // and only switch its language.
        if (!app.state.loggedIn())
            app.boot(language);
        else
            complete(app.state.setLanguage(language));
        show(width, language);
        ASSERT_TRUE(sees(t("nav_locations", language)));
        navigator()->open(QStringLiteral("support"));
        // The closed ticket's title shows that the list has loaded.
        ASSERT_TRUE(sees(QStringLiteral("Чек об оплате"))) << texts().join(" | ").toStdString();
    }
    static QString suffix(const QString &language, int width) {
        return QStringLiteral("-") + language + (width > 760 ? QStringLiteral("-wide") : QStringLiteral("-narrow"));
    }
};

TEST_F(SupportScreenTest, TheListAndAConversationInBothLanguagesAndWidths) {
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        for (const int width : {430, 900}) {
            SCOPED_TRACE(suffix(language, width).toStdString());
            openSupport(width, language);
            EXPECT_TRUE(sees(t("support_continue", language)));
            look(QStringLiteral("page-support") + suffix(language, width));
            // With the answered ticket listed, this button leads to a conversation. The next test
            // removes that ticket, and the same button opens the new-ticket sheet.
            click(item(QStringLiteral("supportMain")));
            ASSERT_TRUE(sees(t("support_media", language))) << texts().join(" | ").toStdString();
            // Markup in a message is text, not formatting.
            std::function<QQuickItem *(QQuickItem *)> bubble = [&](QQuickItem *i) -> QQuickItem * {
                if (i->inherits("QQuickText") &&
                    i->property("text").toString().contains(QStringLiteral("<b>Жирным?</b>")))
                    return i;
                for (QQuickItem *child : i->childItems())
                    if (QQuickItem *found = bubble(child)) return found;
                return nullptr;
            };
            QQuickItem *markup = bubble(view->contentItem());
            ASSERT_NE(markup, nullptr);
            // PlainText keeps the tags from being rendered as bold.
            EXPECT_EQ(markup->property("textFormat").toInt(), int(Qt::PlainText));
            look(QStringLiteral("page-ticket") + suffix(language, width));
        }
    }
}

TEST_F(SupportScreenTest, TheNewTicketSheetWarnsBeforeSendingNothing) {
    // Removes the answered ticket, leaving only the closed one.
    app.account.ticketsReply.value.erase(app.account.ticketsReply.value.begin());
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        for (const int width : {430, 900}) {
            SCOPED_TRACE(suffix(language, width).toStdString());
            openSupport(width, language);
            EXPECT_TRUE(sees(t("support_new", language)));
            click(item(QStringLiteral("supportMain")));
            ASSERT_TRUE(waitUntil([&] {
                QObject *sheet = view->rootObject()->findChild<QObject *>(QStringLiteral("newTicketSheet"));
                // The sheet slides in; opened together with offset 0 means it has settled, so the
                // click lands on the send button.
                return sheet && sheet->property("opened").toBool() && sheet->property("offset").toReal() == 0;
            }));
            // Sending with empty fields must show the fill warning and never call createTicket.
            click(item(QStringLiteral("ticketSend")));
            EXPECT_TRUE(sees(t("support_fill", language)));
            EXPECT_EQ(app.account.count(QStringLiteral("createTicket")), 0);
            look(QStringLiteral("sheet-new-ticket") + suffix(language, width));
        }
    }
}

} // namespace
} // namespace velto::testing
