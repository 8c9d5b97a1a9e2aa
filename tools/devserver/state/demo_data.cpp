// The demo account and the catalogue every fresh or reset emulator starts with.

#include "world.h"

namespace devserver::state {
namespace {

using namespace std::chrono;
// One day, used to place the demo timestamps relative to now.
constexpr auto kDay = hours(24);

// Four tariffs with ids 1–4. Period prices are in kopeks.
std::vector<Tariff> demoTariffs() {
    Tariff basic;
    basic.id = 1;
    basic.name = "Базовый";
    basic.description = "Одно устройство, 50 ГБ в месяц";
    basic.deviceLimit = 1;
    basic.trafficLabel = "50 ГБ";
    basic.trafficLimitGb = 50;
    // Each period is days, price, and an optional original price. The 90-day original of 59700 is
    // three times the 30-day 19900, and the 180-day original of 119400 is six times it.
    basic.periods = {{30, 19900, std::nullopt}, {90, 54900, 59700}, {180, 99900, 119400}};
    basic.deviceMax = 1;

    Tariff standard;
    standard.id = 2;
    standard.name = "Стандарт";
    standard.description = "До трёх устройств, 100 ГБ в месяц, можно докупить трафик";
    standard.highlighted = true;
    standard.deviceLimit = 3;
    standard.trafficLabel = "100 ГБ";
    standard.trafficLimitGb = 100;
    // 89700 is 3 × 29900, and 358800 is 12 × 29900.
    standard.periods = {{30, 29900, std::nullopt}, {90, 79900, 89700}, {365, 269900, 358800}};
    standard.deviceMax = 5;
    // Only this tariff carries the `wl` options and an extra-device price. The others keep the
    // defaults of 0 or false.
    standard.pricePerExtraDeviceMonth = 5000;
    standard.wlEnabled = true;
    standard.wlStepGb = 10;
    standard.wlMaxExtraGb = 50;
    standard.wlBaseGb = 20;
    standard.pricePerWlStep = 3000;

    Tariff unlimited;
    unlimited.id = 3;
    unlimited.name = "Безлимит";
    unlimited.description = "Пять устройств, трафик без ограничений";
    unlimited.deviceLimit = 5;
    unlimited.trafficLabel = "Безлимит";
    // A limit of 0 makes `newSubscription` mark non-trial subscriptions on this tariff unlimited.
    unlimited.trafficLimitGb = 0;
    // 598800 is 12 × 49900.
    unlimited.periods = {{30, 49900, std::nullopt}, {365, 449900, 598800}};
    unlimited.deviceMax = 5;

    Tariff archived;
    archived.id = 4;
    archived.name = "Старый тариф";
    archived.description = "Больше не продаётся";
    archived.trafficLabel = "30 ГБ";
    archived.trafficLimitGb = 30;
    archived.periods = {{30, 9900, std::nullopt}};
    // This tariff stays in the catalogue but is sent with `is_available` false. It keeps the
    // default device limits of 1.
    archived.available = false;

    return {basic, standard, unlimited, archived};
}

Json demoPaymentMethods() {
    // `Json::parse` throws if this literal is not valid JSON, so an editing mistake surfaces at
    // the first `seed`.
    return Json::parse(R"([
    {"id": "bank_card", "name": "Банковская карта", "description": "Visa, Mastercard, МИР",
     "min_amount_kopeks": 10000, "max_amount_kopeks": 10000000,
     "quick_amounts": [30000, 50000, 100000],
     "options": [{"id": "yookassa", "name": "ЮKassa", "description": null},
                 {"id": "cloudpayments", "name": "CloudPayments", "description": null}],
     "is_available": true},
    {"id": "sbp", "name": "СБП", "description": "Система быстрых платежей",
     "min_amount_kopeks": 5000, "max_amount_kopeks": 0, "quick_amounts": [20000, 50000],
     "options": [], "is_available": true},
    {"id": "crypto", "name": "Криптовалюта", "description": "USDT, TON",
     "min_amount_kopeks": 50000, "max_amount_kopeks": 0, "quick_amounts": [],
     "options": [], "is_available": false},
    {"id": "telegram_stars", "name": "Telegram Stars", "description": "Оплата в боте",
     "min_amount_kopeks": 10000, "max_amount_kopeks": 0, "quick_amounts": [],
     "options": [], "is_available": true}
  ])");
}

Json demoFaq() {
    return Json::parse(R"([
    {"id": 1, "title": "Как подключиться?",
     "content": "Выберите локацию на главном экране и нажмите большую кнопку. Первое подключение может занять несколько секунд."},
    {"id": 2, "title": "Что такое «Белые списки»?",
     "content": "Серверы для сетей, которые пропускают только разрешённые адреса, например мобильный интернет при ограничениях. Используйте их, если обычные локации не работают."},
    {"id": 3, "title": "Сколько устройств можно подключить?",
     "content": "Столько, сколько разрешает тариф. Лишние устройства можно удалить в разделе «Устройства»."},
    {"id": 4, "title": "Как заморозить подписку?",
     "content": "В разделе «Аккаунт» нажмите «Заморозить». Дни подписки сохранятся, а трафик не расходуется."}
  ])");
}

// Message ids come from the world's counter, and a braced list is evaluated left to right. A fresh
// or reset world therefore numbers the demo messages 1–5 in the order they appear below.
TicketMessage message(World &w, std::string text, bool fromAdmin, Time at, bool media = false) {
    return TicketMessage{w.nextMessageId(), std::move(text), fromAdmin, media, at};
}

} // namespace

// Runs from the constructor and from `reset`, after the counters are back at their start. The
// seeded ids are therefore the same on every run.
void World::seed() {
    // The tariffs must be in place before `tariff(2)` below is dereferenced.
    _tariffs = demoTariffs();
    _paymentMethods = demoPaymentMethods();
    _faq = demoFaq();
    _legalDocuments = Json{{"required", true}, {"documents", Json::array({"offer", "privacy"})}};

    // A single `now` keeps every demo timestamp consistent with the others.
    const Time now = Clock::now();
    User demo;
    demo.id = kDemoUserId;
    demo.telegramId = 700000001;
    demo.username = "velto_demo";
    demo.firstName = "Демо";
    demo.email = "demo@velto.test";
    demo.emailVerified = true;
    demo.password = _settings.demoPassword;
    // 35000 kopeks, which `meJson` reports as 350 rubles.
    demo.balance = 35000;
    demo.referralCode = "VELTODEMO";
    demo.tenureBadge = "veteran";
    demo.purchased = true;
    demo.trialUsed = true;

    // `newSubscription` sets the end to now plus 23 days. The next line moves it back two hours,
    // so `daysLeft` sees 22 days 22 hours and rounds up to 23.
    Subscription sub = newSubscription(*tariff(2), 23, false);
    sub.endDate = now + kDay * 23 - hours(2); // "23 days" without sitting on a day boundary
    // 12.5 of the tariff's 100 GB used.
    sub.trafficUsedGb = 12.5;
    demo.subscription = sub;

    // Each device is a hwid, platform, model and creation time.
    demo.devices = {
        {"3f9a1c0d5b7e2a41", "android", "Pixel 7", now - kDay * 40},
        {"b2c4d6e8f0a1b3c5", "ios", "iPhone 14", now - kDay * 12},
    };

    Ticket wifi;
    wifi.id = nextTicketId();
    wifi.title = "Не подключается в отеле";
    wifi.status = "closed";
    wifi.messages = {
        message(*this, "В отеле по Wi-Fi ни одна локация не работает, дома всё хорошо.", false, now - kDay * 9),
        message(*this,
                "Здравствуйте! В таких сетях помогает локация «Белые списки» или запасной протокол. "
                "Попробуйте, пожалуйста, и напишите, если не выйдет.",
                true, now - kDay * 9 + hours(1)),
        message(*this, "С «Белыми списками» заработало, спасибо!", false, now - kDay * 8),
    };
    // `updatedAt` matches the time of the last message.
    wifi.updatedAt = now - kDay * 8;

    Ticket receipt;
    receipt.id = nextTicketId();
    receipt.title = "Чек об оплате";
    receipt.status = "closed";
    receipt.messages = {
        message(*this, "Пришлите, пожалуйста, чек за последнюю оплату.", false, now - kDay * 3),
        message(*this, "Отправили чек во вложении.", true, now - kDay * 3 + hours(2), true),
    };
    // Matches the attachment message, two hours after the request.
    receipt.updatedAt = now - kDay * 3 + hours(2);
    demo.tickets = {wifi, receipt};

    // Stored under `kDemoUserId`, which `demoUser()` dereferences without a check.
    _users[demo.id] = std::move(demo);
}

} // namespace devserver::state
