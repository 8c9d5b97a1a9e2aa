// The product site: AmneziaWG list, version file, status feed and page, connectivity probe,
// legal pages and the hosted payment page.

#include "http.h"
#include "locations.h"
#include "routes.h"
#include "views.h"

namespace devserver::routes {
namespace {

using state::World;

// The title fills both <title> and <h1>. The title and body are inserted as given, so callers pass
// ready markup in body.
void page(Response &res, int status, const std::string &title, const std::string &body) {
    res.status = status;
    res.set_content("<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + title +
                        "</title></head><body><h1>" + title + "</h1>" + body + "</body></html>",
                    "text/html; charset=utf-8");
}

// The token comes from the "sub" query parameter. An empty or absent token gives 400 and an
// unknown one gives 404. A known user whose subscription is inactive still gets 200, with an empty
// servers list.
void awgConfig(const Request &req, Response &res, World &w) {
    const std::string token = req.get_param_value("sub");
    if (token.empty()) return sendDetail(res, 400, "Query parameter sub is required");
    state::User *u = w.userBySubscriptionToken(token);
    if (!u) return sendDetail(res, 404, "Subscription not found");
    sendJson(res, 200, isActive(*u->subscription) ? awgServers() : Json{{"servers", Json::array()}});
}

// The download URL is built from the configured site base and points at the /download page that
// installSite also serves.
void versionFile(const Request &, Response &res, World &w) {
    sendJson(res, 200,
             Json{{"latest", w.settings().latestVersion},
                  {"url", w.settings().siteBase + "/download"},
                  {"notes", "Исправления ошибок и ускорение подключения"}});
}

// Renders the same statusFeed data as /status.json, with only each item's name and state.
void statusPage(const Request &, Response &res, World &) {
    std::string rows;
    for (const auto &group : statusFeed()["groups"]) {
        rows += "<h2>" + group["title"].get<std::string>() + "</h2><ul>";
        for (const auto &item : group["items"])
            rows += "<li>" + item["name"].get<std::string>() + ": " + item["state"].get<std::string>() + "</li>";
        rows += "</ul>";
    }
    page(res, 200, "Состояние серверов", rows);
}

// req.matches[1] is the hex id captured by the route pattern. An unpaid payment shows a form with
// no action attribute, so the button posts to this same URL, which payNow handles.
void paymentPage(const Request &req, Response &res, World &w) {
    auto it = w.payments.find(req.matches[1]);
    if (it == w.payments.end()) return page(res, 404, "Платёж не найден", "");
    const auto &p = it->second;
    if (p.paid) return page(res, 200, "Оплачено", "<p>" + rubles(p.amount) + " зачислено на баланс.</p>");
    page(res, 200, "Оплата " + rubles(p.amount),
         "<p>Тестовая оплата: деньги не списываются.</p><form method=\"post\"><button>Оплатить " + rubles(p.amount) +
             "</button></form>");
}

// The balance is credited only on the first post, because paid is set afterwards. Repeated posts
// show the same confirmation without crediting again. If the user is gone, the payment is still
// marked paid without a credit.
void payNow(const Request &req, Response &res, World &w) {
    auto it = w.payments.find(req.matches[1]);
    if (it == w.payments.end()) return page(res, 404, "Платёж не найден", "");
    auto &p = it->second;
    if (!p.paid) {
        if (state::User *u = w.userById(p.userId)) u->balance += p.amount;
        p.paid = true;
    }
    page(res, 200, "Оплачено", "<p>" + rubles(p.amount) + " зачислено на баланс. Вернитесь в приложение.</p>");
}

// title and body are captured by value because the handler outlives this call.
void staticPage(httplib::Server &s, const std::string &path, const std::string &title, const std::string &body) {
    s.Get(path, [title, body](const Request &, Response &res) { page(res, 200, title, body); });
}

} // namespace

void installSite(httplib::Server &s, World &w) {
    s.Get("/api/awg/config", locked(w, awgConfig));
    s.Get("/dl/version.json", locked(w, versionFile));
    s.Get("/status.json", locked(w, [](const Request &, Response &res, World &) { sendJson(res, 200, statusFeed()); }));
    s.Get("/status", locked(w, statusPage));
    // Not wrapped in locked: it reads no world state and answers 204 with an empty body.
    s.Get("/generate_204", [](const Request &, Response &res) { res.status = 204; });
    // Only lowercase-hex ids reach the payment handlers; other /pay/ paths match no route here.
    s.Get(R"(/pay/([0-9a-f]+))", locked(w, paymentPage));
    s.Post(R"(/pay/([0-9a-f]+))", locked(w, payNow));
    staticPage(s, "/", "Velto VPN", "<p>Демо-сайт эмулятора.</p>");
    staticPage(s, "/download", "Скачать Velto VPN", "<p>Здесь лежит установщик новой версии.</p>");
    staticPage(s, "/offer/", "Публичная оферта", "<p>Текст оферты демо-сервиса.</p>");
    staticPage(s, "/privacy/", "Политика конфиденциальности", "<p>Текст политики демо-сервиса.</p>");
    staticPage(s, "/happ", "Открыть в Happ", "<p>Страница перехода в клиент Happ.</p>");
    // The same invitation page answers any alphanumeric code.
    s.Get(R"(/r/([A-Za-z0-9]+))", [](const Request &, Response &res) {
        page(res, 200, "Приглашение в Velto VPN", "<p>Скачайте приложение и войдите.</p>");
    });
}

} // namespace devserver::routes
