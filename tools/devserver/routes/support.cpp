// Support tickets and the FAQ.

#include "http.h"
#include "routes.h"
#include "views.h"

namespace devserver::routes {
namespace {

using state::Clock;
using state::Ticket;
using state::User;
using state::World;

// A std::string copy of kCabinet, so "+" can join it with the route suffixes below.
const std::string kPath = kCabinet;

// Support answers a user's message by the next time the user looks at the tickets.
void deliverStaffReplies(World &w, User &u) {
    // Called at the start of listing and showing, so a ticket created or replied to gets its staff
    // answer the next time the user reads tickets. Each due ticket gets exactly one staff message
    // and the status "answered".
    for (auto &t : u.tickets) {
        if (!t.staffReplyDue) continue;
        // An exact title match; createTicket stores titles trimmed, so a user-typed title with
        // extra spaces still matches.
        const bool deletion = t.title == "Удаление аккаунта";
        t.messages.push_back(
            state::TicketMessage{w.nextMessageId(),
                                 deletion ? "Заявку на удаление аккаунта приняли. Удалим данные в течение 30 дней."
                                          : "Здравствуйте! Спасибо за обращение, уже разбираемся. Ответим здесь же.",
                                 true, false, Clock::now()});
        t.status = "answered";
        t.staffReplyDue = false;
        t.updatedAt = Clock::now();
    }
}

// Compares the id's decimal text with the captured digits, so "007" does not find ticket 7.
Ticket *findTicket(User &u, const std::string &id) {
    for (auto &t : u.tickets)
        if (std::to_string(t.id) == id) return &t;
    return nullptr;
}

void listTickets(const Request &, Response &res, World &w, User &u) {
    deliverStaffReplies(w, u);
    Json items = Json::array();
    // Tickets are appended in creation order, so reverse iteration gives newest first.
    for (auto it = u.tickets.rbegin(); it != u.tickets.rend(); ++it)
        items.push_back(ticketListItemJson(*it)); // newest first
    // total counts all tickets. page and per_page are fixed, and every ticket is returned.
    sendJson(res, 200, Json{{"items", items}, {"total", u.tickets.size()}, {"page", 1}, {"per_page", 50}});
}

void showTicket(const Request &req, Response &res, World &w, User &u) {
    deliverStaffReplies(w, u);
    Ticket *t = findTicket(u, req.matches[1]);
    if (!t) return sendDetail(res, 404, "Ticket not found");
    sendJson(res, 200, ticketDetailJson(*t));
}

// Checks run in order: body and field types (422), empty text after trimming (400), then the
// one-open-ticket rule (409). Nothing is stored unless all of them pass.
void createTicket(const Request &req, Response &res, World &w, User &u) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto title = requireString(*body, "title", res);
    if (!title) return;
    auto message = requireString(*body, "message", res);
    if (!message) return;
    if (state::trim(*title).empty() || state::trim(*message).empty())
        return sendDetail(res, 400, "Title and message must not be empty");
    // Any status other than "closed" blocks a new ticket, including "answered".
    for (const auto &t : u.tickets)
        if (t.status != "closed")
            return sendDetail(res, 409, "You already have an open ticket. Please wait for an answer.");
    Ticket t;
    t.id = w.nextTicketId();
    t.title = state::trim(*title);
    t.status = "open";
    t.messages.push_back(state::TicketMessage{w.nextMessageId(), state::trim(*message), false, false, Clock::now()});
    // Marks the ticket so the next list or show appends the staff answer.
    t.staffReplyDue = true;
    t.updatedAt = Clock::now();
    u.tickets.push_back(t);
    sendJson(res, 200, ticketDetailJson(t));
}

// The body is validated before the ticket is looked up, so a malformed body gets 422 even for an
// unknown ticket id.
void replyTicket(const Request &req, Response &res, World &w, User &u) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto message = requireString(*body, "message", res);
    if (!message) return;
    Ticket *t = findTicket(u, req.matches[1]);
    if (!t) return sendDetail(res, 404, "Ticket not found");
    if (t->status == "closed") return sendDetail(res, 400, "Ticket is closed");
    if (state::trim(*message).empty()) return sendDetail(res, 400, "Message must not be empty");
    state::TicketMessage m{w.nextMessageId(), state::trim(*message), false, false, Clock::now()};
    t->messages.push_back(m);
    // A reply reopens an answered ticket and queues another staff answer.
    t->status = "open";
    t->staffReplyDue = true;
    // updatedAt is set to the new message's own timestamp.
    t->updatedAt = m.createdAt;
    sendJson(res, 200, messageJson(m));
}

} // namespace

// Each route is authed, so every handler runs under the world lock for the token's user, and
// tickets are looked up only among that user's own.
void installSupport(httplib::Server &s, World &w) {
    s.Get(kPath + "/tickets", authed(w, listTickets));
    s.Get(kPath + R"(/tickets/(\d+))", authed(w, showTicket));
    s.Post(kPath + "/tickets", authed(w, createTicket));
    s.Post(kPath + R"(/tickets/(\d+)/messages)", authed(w, replyTicket));
    s.Get(kPath + "/info/faq",
          authed(w, [](const Request &, Response &res, World &w, User &) { sendJson(res, 200, w.faq()); }));
}

} // namespace devserver::routes
