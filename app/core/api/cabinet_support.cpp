// The support desk, the account deletion request that travels through it, and the FAQ.
#include "api/api_exception.h"
#include "api/cabinet_api.h"
#include "api/json_fields.h"

#include <algorithm>
#include <exception>

namespace velto {
namespace {

// For example, id 42 gives /tickets/42.
QString ticketPath(std::int64_t id) { return QStringLiteral("/tickets/") + QString::number(id); }

} // namespace

Task<std::vector<Ticket>> CabinetApi::tickets() {
    // Only the first page of up to 50 tickets is fetched. Entries under items that are not objects
    // are skipped.
    const Json answer = co_await json("GET", QStringLiteral("/tickets?per_page=50"));
    std::vector<Ticket> tickets;
    for (const Json &entry : fields::arrayOrEmpty(answer, "items")) {
        if (entry.is_object()) tickets.push_back(Ticket::fromJson(entry));
    }
    co_return tickets;
}

Task<TicketDetail> CabinetApi::ticket(std::int64_t id) {
    const Json answer = co_await json("GET", ticketPath(id));
    co_return TicketDetail::fromJson(answer);
}

Task<TicketDetail> CabinetApi::createTicket(QString title, QString message) {
    Json body = Json::object();
    body["title"] = title.trimmed().toStdString();
    // Both title and message are trimmed, and so is the message of a reply.
    body["message"] = message.trimmed().toStdString();
    const Json answer = co_await json("POST", QStringLiteral("/tickets"), true, body);
    co_return TicketDetail::fromJson(answer);
}

Task<> CabinetApi::replyTicket(std::int64_t id, QString message) {
    Json body = Json::object();
    body["message"] = message.trimmed().toStdString();
    co_await json("POST", ticketPath(id) + QStringLiteral("/messages"), true, body);
}

Task<> CabinetApi::requestAccountDeletion() {
    const QString title = QStringLiteral("Удаление аккаунта");
    const QString message = QStringLiteral("Прошу удалить мой аккаунт Velto VPN и связанные с ним данные. "
                                           "Запрос отправлен из приложения (кнопка «Удалить аккаунт»).");
    // This keeps the 409 failure, which is rethrown as it was when no open ticket can take the
    // request.
    std::exception_ptr oneOpenAtATime;
    try {
        co_await createTicket(title, message);
        co_return;
    } catch (const ApiException &failure) {
        // Any failure other than 409 propagates unchanged.
        if (failure.status != 409) throw;
        oneOpenAtATime = std::current_exception();
    }
    const std::vector<Ticket> all = co_await tickets();
    // Any status other than exactly "closed" counts as open, and the first such ticket in the list
    // is chosen. The search covers only the 50 tickets that tickets() fetches.
    auto open = std::find_if(all.begin(), all.end(), [](const Ticket &t) { return t.status != u"closed"; });
    if (open == all.end()) std::rethrow_exception(oneOpenAtATime);
    const std::int64_t openId = open->id;
    // The deletion request is added to that ticket as a reply with the same message, instead of
    // opening a new ticket.
    co_await replyTicket(openId, message);
}

Task<std::vector<FaqItem>> CabinetApi::faq() {
    // A direct call: a 401 here is reported, not refreshed.
    const HttpResponse answer = co_await direct("GET", QStringLiteral("/info/faq"), true, std::nullopt);
    // Any status other than 200 throws, including 401.
    if (answer.status != 200) throw ApiException(answer.status, detail(answer));
    const Json body = parseJson(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
    std::vector<FaqItem> items;
    // A body that parses but is not an array yields an empty FAQ. Entries that are not objects are
    // skipped.
    if (!body.is_array()) co_return items;
    for (const Json &entry : body) {
        if (entry.is_object()) items.push_back(FaqItem::fromJson(entry));
    }
    co_return items;
}

} // namespace velto
