/*
 * Holds every user-visible text in Russian and English. The texts are written by screen in
 * kByScreen, and at compile time they are copied into kTable, sorted by key, where static_asserts
 * prove the keys unique and both languages present. S fixes one of the two languages from a locale
 * name and looks keys up by binary search, falling back to the key itself when a key is absent.
 * Strings wraps an S in a QObject for the fronts: it starts in Russian and emits languageChanged
 * only when a new code maps to the other language.
 */
#include "l10n/strings.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <iterator>

namespace velto {
namespace {

// Written by screen, in the order the screens use the keys, so a text is found where its
// screen is; sorted at compile time. A sorted constant array over a map: no start-up cost,
// no allocation, and the checks below run in the compiler.
constexpr StringEntry kByScreen[] = {
    // Home screen
    {"nav_home", u8"Главная", u8"Home"},
    {"nav_locations", u8"Локации", u8"Locations"},
    {"nav_modes", u8"Режимы", u8"Modes"},
    {"nav_settings", u8"Настройки", u8"Settings"},
    // The description of an AmneziaWG location the app adds beside the service's.
    {"location_awg_fallback", u8"Запасной протокол", u8"Fallback protocol"},
    {"latency_sort", u8"Сортировать по задержке", u8"Sort by latency"},
    {"latency_fastest", u8"Самая быстрая", u8"Fastest"},
    {"modes_intro_title", u8"Режимы VPN", u8"VPN modes"},
    {"modes_intro_hint", u8"Выберите, когда включается VPN и что он отсекает.",
     u8"Choose when the VPN starts and what it filters out."},
    {"connect", u8"Подключить", u8"Connect"},
    {"disconnect", u8"Отключить", u8"Disconnect"},
    {"connected", u8"Подключено", u8"Connected"},
    {"connecting", u8"Подключение…", u8"Connecting…"},
    {"disconnected", u8"Отключено", u8"Disconnected"},
    {"offline", u8"Нет связи с сервером — подключение по сохранённым настройкам",
     u8"No connection to the server — using saved settings"},
    {"days_left", u8"Осталось", u8"Time left"},
    {"trial", u8"Пробный период", u8"Free trial"},
    {"no_sub", u8"Нет подписки", u8"No subscription"},
    {"get_sub", u8"Оформить подписку", u8"Get a subscription"},
    {"renew", u8"Продлить", u8"Renew"},
    {"trial_get", u8"🎁 {days} дня бесплатно", u8"🎁 {days} days free"},
    {"trial_hint", u8"Без карты. Подключение — сразу после нажатия.", u8"No card needed. Connect right away."},
    {"ends_soon", u8"Скоро закончится — продли, чтобы VPN не отключился", u8"Ends soon — renew to stay connected"},
    {"frozen_until", u8"Заморожена до {date} — VPN выключен", u8"Frozen until {date} — VPN paused"},
    {"traffic_title", u8"Трафик", u8"Traffic"},
    {"traffic_unlimited", u8"Безлимитный трафик", u8"Unlimited traffic"},
    {"traffic_usage", u8"{used} / {limit} ГБ", u8"{used} / {limit} GB"},
    {"traffic_remaining", u8"Осталось {amount} ГБ", u8"{amount} GB left"},
    {"traffic_near_limit", u8"Осталось мало: {amount} ГБ", u8"Only {amount} GB left"},
    {"traffic_refresh", u8"Обновить расход", u8"Refresh usage"},
    {"traffic_refresh_limited", u8"Расход недавно обновлялся. Попробуйте ещё раз через минуту.",
     u8"Usage was refreshed recently. Try again in a minute."},
    {"traffic_refresh_failed", u8"Не удалось обновить расход. Проверьте соединение и попробуйте позже.",
     u8"Could not refresh usage. Check your connection and try again later."},
    {"probe_check", u8"Проверить соединение", u8"Check the connection"},
    {"probe_checking", u8"Проверяю, идёт ли интернет…", u8"Checking the connection…"},
    {"probe_ok", u8"✅ Интернет через VPN идёт · {ms} мс", u8"✅ Internet works through VPN · {ms} ms"},
    {"probe_fail",
     u8"⚠️ VPN подключён, но интернет не идёт — сеть режет этот "
     u8"сервер",
     u8"⚠️ VPN is on, but no internet — the network blocks this server"},
    {"probe_switch", u8"Переключить на «{name}»", u8"Switch to “{name}”"},
    {"autoconnect", u8"Подключаться при запуске", u8"Connect on start-up"},
    {"adblock", u8"Блокировка рекламы", u8"Ad blocking"},
    {"adblock_hint", u8"DNS-серверы, которые отсекают рекламу и трекеры",
     u8"DNS servers that filter out ads and trackers"},
    {"faq", u8"Частые вопросы", u8"FAQ"},
    {"faq_retry", u8"Не загрузилось — повторить", u8"Did not load — retry"},
    {"licenses_twemoji", u8"Twemoji (флаги стран)", u8"Twemoji (country flags)"},
    {"invite", u8"Пригласить друга — 30 % с его оплат", u8"Invite a friend — 30% of their payments"},
    {"account", u8"Аккаунт", u8"Account"},
    {"refresh", u8"Обновить", u8"Refresh"},
    // A page whose answer did not come or could not be read; the refresh button follows.
    {"load_failed", u8"Не удалось загрузить. Попробуйте ещё раз.", u8"Could not load. Try again."},
    {"support", u8"Поддержка", u8"Support"},
    {"support_new_reply", u8"Новый ответ поддержки", u8"New reply from support"},

    // Settings tab: the tray and the desktop notifications
    {"desktop_section", u8"Трей и уведомления", u8"Tray and notifications"},
    {"close_to_tray", u8"Оставаться в трее при закрытии окна", u8"Stay in the tray when the window is closed"},
    {"close_to_tray_hint", u8"Пока VPN подключён, закрытие окна его не отключает",
     u8"While the VPN is connected, closing the window keeps it on"},
    {"notify_drop", u8"Уведомлять, если VPN отключился сам", u8"Notify when the VPN drops on its own"},
    {"notify_suggestion", u8"Уведомлять, если проверка советует другую локацию",
     u8"Notify when the check suggests another location"},
    {"notify_ending", u8"Уведомлять за 3 дня до конца подписки", u8"Notify 3 days before the subscription ends"},
    // Linux: when velto-netd does not answer. {address} is where the helper's SOCKS server listens.
    {"system_wide_section", u8"Режим «вся система»", u8"System-wide mode"},
    {"socks_fallback", u8"Без службы velto-netd — через SOCKS", u8"Without velto-netd, use SOCKS"},
    {"socks_fallback_hint",
     u8"AmneziaWG тогда работает только как SOCKS-прокси {address}; если выключить — не подключается",
     u8"AmneziaWG then works only as a SOCKS proxy at {address}; when off, it does not connect"},
    // velto-netd's kill switch: its table outlives drops and the app's exit until a disconnect.
    {"kill_switch", u8"Блокировать соединения без VPN", u8"Block connections without VPN"},
    {"kill_switch_hint", u8"Пока VPN не подключён — и после обрыва, и после выхода из приложения — интернет закрыт",
     u8"While the VPN is not connected — after a drop or the app's exit too — nothing goes out"},
    {"allow_lan", u8"Разрешить локальную сеть", u8"Allow local network"},
    {"allow_lan_hint", u8"Принтеры, NAS и роутер доступны и при блокировке; DNS — только через VPN",
     u8"Printers, NAS and the router stay reachable while blocked; DNS only through the VPN"},
    {"internet_blocked", u8"Интернет заблокирован до подключения VPN", u8"Internet is blocked until the VPN connects"},
    {"unblock_disconnect", u8"Отключить и снять блокировку", u8"Disconnect and unblock"},

    // Connecting: failures and how the tunnel carries traffic. {reason} is a netd_why_* text;
    // connect_failed's {reason} a netd_err_* text or the engine's own message.
    {"connect_failed", u8"Не удалось подключиться: {reason}", u8"Could not connect: {reason}"},
    {"mode_line", u8"Режим: {mode}", u8"Mode: {mode}"},
    {"mode_system_wide", u8"вся система", u8"system-wide"},
    {"mode_socks", u8"только SOCKS, {address}", u8"SOCKS only, {address}"},
    {"netd_needed", u8"Для режима «вся система» нужна служба velto-netd: {reason}",
     u8"System-wide mode needs the velto-netd service: {reason}"},
    {"netd_why_not_running", u8"она не запущена", u8"it is not running"},
    {"netd_why_no_access", u8"нет доступа к её сокету", u8"its socket is not open to this user"},
    {"netd_why_no_answer", u8"она не отвечает", u8"it does not answer"},
    {"netd_why_protocol", u8"она не понимает эту версию приложения — обновите приложение и службу",
     u8"it does not understand this version of the app — update both"},
    {"netd_err_bad_config", u8"настройки AmneziaWG этой локации не подходят для режима «вся система»",
     u8"this location's AmneziaWG settings do not suit system-wide mode"},
    {"netd_err_busy", u8"VPN для всей системы уже включил другой пользователь этого компьютера",
     u8"another user of this computer has the system-wide VPN on"},
    {"netd_err_not_permitted", u8"VPN для всей системы включил другой пользователь — выключить его может только он",
     u8"another user turned the system-wide VPN on; only they can turn it off"},
    {"netd_err_system", u8"система не дала настроить туннель (устройство, адреса, маршруты или DNS)",
     u8"the system refused to set up the tunnel (device, addresses, routes or DNS)"},
    {"netd_err_helper", u8"не запустился модуль AmneziaWG", u8"the AmneziaWG module did not start"},
    {"netd_err_no_answer", u8"служба velto-netd не ответила вовремя",
     u8"the velto-netd service did not answer in time"},
    {"netd_err_closed", u8"служба velto-netd закрыла соединение", u8"the velto-netd service closed the connection"},
    // With the kill switch the app resolves the servers' names itself: {host} is the one that failed.
    {"netd_err_unresolved", u8"не удалось узнать адрес сервера {host}",
     u8"could not find the address of the server {host}"},
    {"netd_err_protocol", u8"служба velto-netd и приложение не понимают друг друга — обновите оба",
     u8"the velto-netd service and the app do not understand each other — update both"},

    // Tray icon and its menu
    {"tray_error", u8"Ошибка подключения", u8"Connection failed"},
    {"tray_recent", u8"Недавние локации", u8"Recent locations"},
    {"tray_show", u8"Показать окно", u8"Show window"},
    {"tray_quit", u8"Выйти", u8"Quit"},

    // Desktop notifications
    {"tray_kept_title", u8"Velto VPN работает в трее", u8"Velto VPN is still running in the tray"},
    {"tray_kept_body", u8"VPN остаётся подключённым. Окно и выход — в меню значка в трее.",
     u8"The VPN stays connected. The tray icon's menu opens the window or quits."},
    {"notice_drop_title", u8"VPN отключился", u8"VPN disconnected"},
    {"notice_drop_body", u8"Соединение с локацией «{name}» прервалось.", u8"The connection to {name} was lost."},
    {"notice_suggest_title", u8"Через VPN нет связи", u8"Nothing gets through the VPN"},
    {"notice_suggest_body", u8"Попробуйте локацию «{name}» — переключиться можно в окне приложения.",
     u8"Try {name} — you can switch in the app's window."},
    {"notice_ending_title", u8"Подписка скоро закончится", u8"Your subscription ends soon"},
    {"notice_ending_body", u8"Осталось дней: {days}. Продлите, чтобы VPN не отключился.",
     u8"Days left: {days}. Renew to stay connected."},

    // Login screen. The consent line is reg_consent_1, the link reg_offer, reg_consent_2 and
    // the link reg_privacy run together, so the spaces between them live in the texts.
    {"tagline", u8"Свободный интернет в один клик", u8"The open internet in one click"},
    {"login_telegram", u8"Войти через Telegram", u8"Log in with Telegram"},
    {"login_wait", u8"Подтвердите вход в боте…", u8"Confirm the login in the bot…"},
    {"login_email", u8"Войти по почте", u8"Log in with email"},
    {"email", u8"Почта", u8"Email"},
    {"password", u8"Пароль", u8"Password"},
    {"login_go", u8"Войти", u8"Log in"},
    {"login_email_bad", u8"Неверная почта или пароль", u8"Wrong email or password"},
    {"reg_create", u8"Создать аккаунт", u8"Create an account"},
    {"reg_go", u8"Зарегистрироваться", u8"Sign up"},
    {"reg_password_rule", u8"Не меньше 8 символов", u8"At least 8 characters"},
    {"reg_invite", u8"Код приглашения (необязательно)", u8"Invite code (optional)"},
    {"reg_consent_1", u8"Я принимаю ", u8"I accept the "},
    {"reg_offer", u8"оферту", u8"terms of service"},
    {"reg_consent_2", u8" и ", u8" and the "},
    {"reg_privacy", u8"политику конфиденциальности", u8"privacy policy"},
    {"reg_consent_need", u8"Отметьте согласие с офертой и политикой", u8"Please accept the terms and privacy policy"},
    {"reg_check", u8"Проверьте почту и пароль (от 8 символов)", u8"Check the email and password (8+ characters)"},
    {"reg_check_mail", u8"Мы отправили письмо — подтвердите почту и войдите",
     u8"We sent an email — confirm it and log in"},
    {"reg_exists", u8"Эта почта уже зарегистрирована — войдите", u8"This email is already registered — log in"},
    {"back", u8"Назад", u8"Back"},
    {"forgot", u8"Забыли пароль?", u8"Forgot your password?"},
    {"forgot_need_email", u8"Впиши почту выше — пришлём ссылку для нового пароля",
     u8"Enter your email above — we will send a reset link"},
    {"forgot_sent",
     u8"Если эта почта зарегистрирована — письмо со ссылкой для нового пароля уже в пути. "
     u8"Не пришло за 10 минут (загляни в «Спам») — напиши в поддержку: @{bot}",
     u8"If this email is registered, a reset link is on its way. Nothing in 10 minutes (check Spam)? "
     u8"Contact support: @{bot}"},
    {"forgot_wait", u8"Слишком часто — попробуй через минуту", u8"Too many attempts — try again in a minute"},

    // Account screen and its sheets
    {"balance", u8"Баланс", u8"Balance"},
    {"topup", u8"Пополнить", u8"Top up"},
    {"topup_amount", u8"Сумма", u8"Amount"},
    {"topup_go", u8"Перейти к оплате", u8"Go to payment"},
    {"topup_range", u8"Сумма от и до:", u8"Amount between:"},
    {"topup_none", u8"Сейчас пополнение доступно только в боте", u8"Top-up is available in the bot only right now"},
    {"topup_after", u8"После оплаты деньги придут на баланс — нажмите «Обновить»",
     u8"After payment the money arrives on your balance — tap Refresh"},
    {"topup_bad_page", u8"Сервер прислал неверный адрес страницы оплаты",
     u8"The server sent an invalid payment page address"},
    {"topup_no_browser", u8"Не удалось открыть страницу оплаты в браузере",
     u8"Could not open the payment page in the browser"},
    {"tenure_badge_title", u8"Ваше звание", u8"Your rank"},
    {"tenure_badge_member", u8"🛡 Свой", u8"🛡 Insider"},
    {"tenure_badge_veteran", u8"⚔️ Ветеран", u8"⚔️ Veteran"},
    {"tenure_badge_legend", u8"👑 Легенда", u8"👑 Legend"},
    {"email_ok", u8"Почта подтверждена", u8"Email confirmed"},
    {"email_unconfirmed", u8"Не подтверждена — подтверди, чтобы восстановить пароль и получать письма о подписке",
     u8"Not confirmed — confirm it to reset your password and get subscription emails"},
    {"email_confirm", u8"Подтвердить", u8"Confirm"},
    {"email_sent", u8"Письмо отправлено на {email} — открой ссылку из письма",
     u8"Email sent to {email} — open the link inside"},
    {"email_confirm_off", u8"Подтверждение почты пока недоступно", u8"Email confirmation is not available yet"},
    {"link_email_title", u8"Привязать почту", u8"Link an email"},
    {"link_email_hint",
     u8"Добавьте почту и пароль — сможете входить без Telegram и восстановить пароль, если забудете.",
     u8"Add an email and a password to log in without Telegram and to reset the password if you forget it."},
    {"link_email_btn", u8"Привязать", u8"Link"},
    {"link_email_ok", u8"Готово — теперь можно входить по почте с этим паролем. Письмо для подтверждения отправлено",
     u8"Done — you can now log in with this email and password. A confirmation email is on its way"},
    {"link_email_taken", u8"Эта почта уже у другого аккаунта — выбери другую или напиши в поддержку, объединим",
     u8"This email belongs to another account — pick another one or contact support to merge"},
    {"link_email_disposable", u8"Временные почты не подходят", u8"Temporary emails are not allowed"},
    {"devices", u8"Устройства", u8"Devices"},
    {"other_device", u8"Подключить другое устройство", u8"Connect another device"},
    {"promo", u8"Промокод", u8"Promo code"},
    {"promo_hint", u8"Введите промокод", u8"Enter a promo code"},
    {"promo_apply", u8"Применить", u8"Apply"},
    {"promo_ok", u8"Промокод применён", u8"Promo code applied"},
    {"promo_in_bot", u8"Этот промокод активируйте в боте — там можно выбрать подписку",
     u8"Activate this code in the bot"},
    {"promo_err_not_found", u8"Такого промокода нет", u8"Promo code not found"},
    {"promo_err_expired", u8"Срок промокода истёк", u8"Promo code has expired"},
    {"promo_err_inactive", u8"Промокод отключён", u8"Promo code is deactivated"},
    {"promo_err_not_yet_valid", u8"Промокод ещё не действует", u8"Promo code is not active yet"},
    {"promo_err_used", u8"Промокод закончился", u8"Promo code has been fully used"},
    {"promo_err_already_used_by_user", u8"Вы уже применяли этот промокод", u8"You have already used this code"},
    {"promo_err_active_discount_exists", u8"У вас уже есть активная скидка", u8"You already have an active discount"},
    {"promo_err_no_subscription_for_days", u8"Нужна подписка (действующая или закончившаяся)",
     u8"A subscription is required"},
    {"promo_err_not_first_purchase", u8"Только для первой покупки", u8"First purchase only"},
    {"promo_err_daily_limit", u8"Слишком много попыток сегодня", u8"Too many attempts today"},
    {"promo_err_trial_subscription_exists", u8"У вас уже есть подписка", u8"You already have a subscription"},
    {"promo_err_traffic_not_applicable", u8"У вас и так безлимит", u8"Your plan is already unlimited"},
    {"doc_privacy", u8"Политика конфиденциальности", u8"Privacy policy"},
    {"doc_terms", u8"Публичная оферта", u8"Terms of service"},
    {"doc_licenses", u8"Лицензии открытого ПО", u8"Open-source licences"},
    {"language", u8"Язык", u8"Language"},
    {"logout", u8"Выйти", u8"Log out"},
    {"delete_account", u8"Удалить аккаунт", u8"Delete account"},
    {"delete_account_q", u8"Удалить аккаунт?", u8"Delete your account?"},
    {"delete_account_text",
     u8"Аккаунт, подписка, баланс и устройства будут удалены без возврата — в течение 7 дней. "
     u8"Запрос уйдёт в поддержку, ответ придёт туда же.",
     u8"Your account, subscription, balance and devices will be deleted permanently within 7 days. "
     u8"The request goes to support; the reply arrives there."},
    {"delete_account_go", u8"Удалить", u8"Delete"},
    {"delete_account_sent", u8"Запрос на удаление отправлен — удалим в течение 7 дней",
     u8"Deletion request sent — we will delete it within 7 days"},
    {"update_available", u8"Доступна новая версия", u8"New version available"},
    {"update_go", u8"Скачать", u8"Download"},
    {"freeze", u8"Заморозить на {n} дней", u8"Freeze for {n} days"},
    {"freeze_hint", u8"Уезжаете? VPN выключится, а срок подписки продлится на эти дни. Осталось в этом году: {left}",
     u8"Going away? The VPN pauses and your subscription is extended by these days. Left this year: {left}"},
    {"freeze_q", u8"Заморозить подписку на {n} дней?", u8"Freeze your subscription for {n} days?"},
    {"freeze_text",
     u8"VPN на это время выключится, срок подписки продлится на дни заморозки — ничего не сгорит. "
     u8"Разморозить можно в любой момент, через {n} дней разморозится сама.",
     u8"The VPN pauses and your subscription is extended by the frozen days — nothing is lost. "
     u8"Unfreeze any time; it unfreezes itself after {n} days."},
    {"freeze_go", u8"Заморозить", u8"Freeze"},
    {"freeze_done", u8"Подписка заморожена", u8"Subscription frozen"},
    {"unfreeze", u8"Разморозить", u8"Unfreeze"},
    {"unfreeze_done", u8"Подписка разморожена — VPN снова работает", u8"Unfrozen — the VPN works again"},
    {"freeze_err_too_short", u8"До конца подписки меньше 3 дней — заморозить уже нельзя",
     u8"Less than 3 days left — cannot freeze"},
    {"freeze_err_limit", u8"В этом году заморозки закончились: можно 2 раза в год",
     u8"No freezes left this year (2 per year)"},
    {"freeze_err_trial", u8"Заморозить можно только платную подписку", u8"Only a paid subscription can be frozen"},
    {"freeze_err_not_active", u8"Заморозить можно только действующую подписку",
     u8"Only an active subscription can be frozen"},
    {"freeze_err_disabled", u8"Заморозка сейчас недоступна", u8"Freezing is unavailable right now"},
    {"freeze_err_frozen", u8"Подписка уже заморожена", u8"Already frozen"},
    {"cancel", u8"Отмена", u8"Cancel"},

    // Tariff purchase screen
    {"buy_title", u8"Выбор тарифа", u8"Choose a plan"},
    {"buy_pay", u8"Оплатить с баланса", u8"Pay from balance"},
    {"buy_topup", u8"Пополнить и оплатить", u8"Top up and pay"},
    {"buy_ok", u8"✅ Подписка оформлена", u8"✅ Subscription activated"},
    {"buy_after_topup", u8"После оплаты подписка оформится сама — через минуту нажмите «Обновить»",
     u8"After payment the subscription activates automatically — tap Refresh in a minute"},
    {"buy_none", u8"Тарифы сейчас недоступны — напишите в поддержку", u8"Plans are unavailable — contact support"},
    {"per_month", u8"в месяц", u8"per month"},
    {"pkg_devices", u8"Устройства", u8"Devices"},
    {"pkg_wl", u8"Трафик белых списков", u8"Whitelist traffic"},
    {"pkg_wl_total", u8"всего", u8"in total"},
    // A tariff's traffic as the service labels it ("100 ГБ", "Безлимит"), in English.
    {"gigabytes_n", u8"{amount} ГБ", u8"{amount} GB"},
    {"traffic_unlimited_short", u8"Безлимит", u8"Unlimited"},
    // Follows the device limit ("5 устр."): the abbreviation needs no plural form.
    {"devices_n", u8"устр.", u8"devices"},

    // Renewal sheet; the period names follow a number. Russian has three forms (1, 2–4, 5–20:
    // "1 месяц", "3 месяца", "5 месяцев"), English two: the *1 forms are the singular.
    {"renew_pay", u8"Оплатить с баланса", u8"Pay from balance"},
    {"renew_topup", u8"Пополнить и продлить", u8"Top up and renew"},
    {"renew_ok", u8"Подписка продлена", u8"Subscription renewed"},
    {"renew_ok_until", u8"Подписка продлена до", u8"Renewed until"},
    {"renew_after_topup", u8"После оплаты подписка продлится сама — бот пришлёт подтверждение",
     u8"After payment the subscription renews automatically"},
    {"day1", u8"день", u8"day"},
    {"day2", u8"дня", u8"days"},
    {"days", u8"дней", u8"days"},
    {"month1", u8"месяц", u8"month"},
    {"month2", u8"месяца", u8"months"},
    {"month5", u8"месяцев", u8"months"},
    {"year1", u8"год", u8"year"},
    {"years", u8"года", u8"years"},
    {"year5", u8"лет", u8"years"},

    // Support screens
    {"support_new", u8"Новое обращение", u8"New request"},
    {"support_continue", u8"Продолжить обращение", u8"Continue your request"},
    {"support_empty", u8"Обращений пока нет. Отвечаем обычно в течение часа.",
     u8"No requests yet. We usually reply within an hour."},
    {"support_topic", u8"Тема", u8"Subject"},
    {"support_message", u8"Сообщение", u8"Message"},
    {"support_send", u8"Отправить", u8"Send"},
    {"support_fill", u8"Напишите тему (от 3 букв) и сообщение", u8"Enter a subject (3+ letters) and a message"},
    {"support_open_exists", u8"У вас уже есть открытое обращение — продолжите в нём",
     u8"You already have an open request"},
    {"support_reply", u8"Ваш ответ…", u8"Your reply…"},
    {"support_closed", u8"Обращение закрыто. Если вопрос остался — создайте новое.",
     u8"This request is closed. Create a new one if needed."},
    {"support_media", u8"📎 вложение (смотрите в боте)", u8"📎 attachment (see in the bot)"},
    {"support_tg", u8"Написать в Telegram", u8"Message us on Telegram"},
    {"status_page", u8"Состояние серверов", u8"Server status"},
    {"ticket_open", u8"ждёт ответа", u8"waiting"},
    {"ticket_pending", u8"ждёт ответа", u8"waiting"},
    {"ticket_answered", u8"есть ответ", u8"answered"},
    {"ticket_closed", u8"закрыто", u8"closed"},

    // Devices, referral and other-device screens. devices_of stands between two numbers.
    {"devices_of", u8"из", u8"of"},
    {"device_this", u8"это устройство", u8"this device"},
    {"device_remove", u8"Отвязать", u8"Remove"},
    {"device_remove_q", u8"Отвязать устройство? Оно отключится, место освободится для нового.",
     u8"Remove this device? It will disconnect and free a slot."},
    {"devices_empty", u8"Устройств пока нет", u8"No devices yet"},
    {"ref_title", u8"Приглашайте друзей", u8"Invite friends"},
    {"ref_how", u8"Друг получает пробный период, а вы — {p} % с каждой его оплаты на баланс.",
     u8"Your friend gets a free trial, you get {p}% of each of their payments."},
    {"ref_invited", u8"Приглашено", u8"Invited"},
    {"ref_active", u8"Активных", u8"Active"},
    {"ref_earned", u8"Заработано", u8"Earned"},
    // Earnings in bonus days alone.
    {"ref_earned_days", u8"{days} дн.", u8"{days} d"},
    // The line Telegram's share page puts before the link.
    {"ref_share_text", u8"Velto VPN — работает, когда другие нет. 3 дня бесплатно:",
     u8"Velto VPN — works when others don't. 3 days free:"},
    {"ref_share", u8"Поделиться", u8"Share"},
    {"ref_copy", u8"Скопировать ссылку", u8"Copy link"},
    {"ref_copied", u8"Ссылка скопирована", u8"Link copied"},
    {"other_device_hint",
     u8"Телевизор, роутер, компьютер или телефон без нашего приложения: установите Happ (или v2RayTun), "
     u8"нажмите «+» → «Сканировать QR» или «Импорт из буфера». Каждое устройство занимает место в лимите — "
     u8"лишние можно отвязать в «Устройствах».",
     u8"TV, router or another device without our app: install Happ (or v2RayTun), tap “+” → scan the QR or "
     u8"import from clipboard. Each device takes a slot — remove extra ones in Devices."},
    {"open_happ", u8"Открыть в Happ", u8"Open in Happ"},
    {"link_hidden", u8"Ссылка скрыта настройками сервиса — используйте «Открыть в Happ»",
     u8"The link is hidden — use Open in Happ"},

    // Server status screen
    {"status_ok", u8"Все направления работают", u8"All directions are working"},
    {"status_problems", u8"Есть перебои", u8"Some directions are down"},
    {"status_partial", u8"По части направлений нет данных", u8"Some directions have no data"},
    {"status_stale", u8"Нет свежей проверки", u8"No recent check"},
    {"status_no_fresh_data", u8"Состояние сети пока неизвестно", u8"Network status is currently unknown"},
    {"status_count", u8"{ok} из {total} направлений работают", u8"{ok} of {total} directions working"},
    {"status_updated", u8"Последняя проверка: {time}", u8"Last check: {time}"},
    {"status_failed", u8"Не удалось загрузить статус серверов. Попробуйте ещё раз.",
     u8"Could not load server status. Try again."},
    {"status_details", u8"Подробнее на сайте", u8"Details on the website"},
    {"status_probe_hint", u8"Отклик проверяется из Москвы каждые 10 минут.",
     u8"Latency is checked from Moscow every 10 minutes."},
    {"status_auto_group", u8"Автоматический выбор", u8"Automatic choice"},
    {"status_countries", u8"Страны", u8"Countries"},
    {"status_whitelist", u8"Белые списки", u8"Whitelists"},
    {"status_working", u8"Работает", u8"Working"},
    {"status_interrupted", u8"Перебои", u8"Disrupted"},
    {"status_no_data_short", u8"Нет данных", u8"No data"},
    {"milliseconds", u8"мс", u8"ms"},

    // Failures the core reports as codes (format/failure.h), one row per code. "{reason}" is the
    // failure beneath. In Russian the helper's failures are quoted in its own words (fail_awg_said).
    {"fail_service_no_address", u8"Сервер недоступен (адрес сервиса не задан)",
     u8"Server unreachable (no service address set)"},
    {"fail_service_unreachable", u8"Сервер недоступен ({reason})", u8"Server unreachable ({reason})"},
    {"fail_network_timeout", u8"время ожидания истекло", u8"timed out"},
    {"fail_answer_too_large", u8"ответ больше {bytes} байт", u8"answer larger than {bytes} bytes"},
    {"fail_sign_in_expired", u8"Время входа истекло — попробуйте ещё раз", u8"Sign-in timed out — try again"},
    {"fail_answer_not_object", u8"ответ сервера не JSON-объект", u8"server answer is not a JSON object"},
    {"fail_answer_expected_object", u8"ответ сервера: ожидался JSON-объект", u8"server answer: a JSON object expected"},
    {"fail_answer_field_not_integer", u8"ответ сервера: \"{key}\" должен быть целым числом в допустимых пределах",
     u8"server answer: \"{key}\" must be a whole number in range"},
    {"fail_answer_field_not_number", u8"ответ сервера: \"{key}\" должен быть числом",
     u8"server answer: \"{key}\" must be a number"},
    {"fail_answer_field_not_string", u8"ответ сервера: \"{key}\" должен быть строкой",
     u8"server answer: \"{key}\" must be a string"},
    {"fail_answer_field_not_object", u8"ответ сервера: \"{key}\" должен быть объектом",
     u8"server answer: \"{key}\" must be an object"},
    {"fail_answer_field_not_list", u8"ответ сервера: \"{key}\" должен быть списком",
     u8"server answer: \"{key}\" must be a list"},
    {"fail_answer_field_not_address", u8"ответ сервера: \"{key}\" не является адресом",
     u8"server answer: \"{key}\" is not an address"},
    {"fail_tokens_field_not_text", u8"токены: \"{key}\" не текст", u8"tokens: \"{key}\" is not text"},
    {"fail_tokens_not_object", u8"токены: не JSON-объект", u8"tokens: not a JSON object"},
    {"fail_tokens_expiry_not_number", u8"токены: \"expires_in\" не число", u8"tokens: \"expires_in\" is not a number"},
    {"fail_tokens_expiry_out_of_range", u8"токены: \"expires_in\" вне диапазона",
     u8"tokens: \"expires_in\" out of range"},
    {"fail_subscription_not_list", u8"подписка не JSON-массив (нужен User-Agent с правилом XRAY_JSON)",
     u8"subscription is not a JSON array (needs a User-Agent with the XRAY_JSON rule)"},
    {"fail_subscription_http", u8"подписка: HTTP {status}", u8"subscription: HTTP {status}"},
    {"fail_subscription_not_loaded", u8"Подписка не загрузилась: {reason}", u8"Subscription did not load: {reason}"},
    {"fail_no_active_subscription", u8"Нет активной подписки", u8"No active subscription"},
    {"fail_config_not_object", u8"конфигурация не JSON-объект", u8"configuration is not a JSON object"},
    {"fail_awg_config_invalid", u8"AmneziaWG: неверная конфигурация", u8"AmneziaWG: invalid configuration"},
    {"fail_folder_not_made", u8"не удалось создать папку {folder}", u8"could not create the folder {folder}"},
    {"fail_folder_not_ours", u8"чужая папка {folder}", u8"the folder {folder} belongs to another user"},
    {"fail_awg_no_helper", u8"AmneziaWG: нет модуля в этой сборке", u8"AmneziaWG: this build has no module for it"},
    {"fail_awg_not_written", u8"AmneziaWG: не удалось записать конфигурацию ({reason})",
     u8"AmneziaWG: could not write the configuration ({reason})"},
    {"fail_awg_not_run", u8"AmneziaWG: не удалось запустить ({reason})",
     u8"AmneziaWG: could not start the module ({reason})"},
    {"fail_awg_not_started", u8"AmneziaWG: не запустился", u8"AmneziaWG: the module did not start"},
    {"fail_awg_silent", u8"AmneziaWG: модуль остановился (подробности в журнале)",
     u8"AmneziaWG: the module stopped (details in the log)"},
    {"fail_awg_listen_failed", u8"AmneziaWG: не удалось открыть {address} ({reason})",
     u8"AmneziaWG: could not open {address} ({reason})"},
    {"fail_awg_unresolved", u8"AmneziaWG: не удалось узнать адрес сервера {host}",
     u8"AmneziaWG: could not find the address of the server {host}"},
    {"fail_awg_refused", u8"AmneziaWG: модуль не принял настройки этой локации",
     u8"AmneziaWG: the module refused this location's settings"},
    // The helper's own last words, as it said them.
    {"fail_awg_said", u8"AmneziaWG: {output}", u8"AmneziaWG: {output}"},
    {"fail_awg_no_answer", u8"AmneziaWG: не ответил за 10 с", u8"AmneziaWG: no answer in 10 s"},
    {"fail_core_missing", u8"не найдено ядро ({path})", u8"core not found ({path})"},
    {"fail_core_no_functions", u8"ошибка ядра (нет функции CGoInvoke или CGoFree)",
     u8"core error (no CGoInvoke or CGoFree function)"},
    {"fail_core_no_memory", u8"ошибка ядра (нет памяти)", u8"core error (out of memory)"},
    {"fail_core_empty_answer", u8"пустой ответ ядра", u8"empty answer from the core"},
    {"fail_core_answer_not_json", u8"ошибка ядра (ответ не JSON)", u8"core error (answer is not JSON)"},
    {"fail_core_failed", u8"ошибка ядра", u8"core error"},
    {"fail_store_not_written", u8"запись {name}: {reason}", u8"writing {name}: {reason}"},
    {"fail_secure_storage", u8"защищённое хранилище: {reason}", u8"secure storage: {reason}"},
    {"fail_secure_storage_no_module", u8"модуль не подключён", u8"module not loaded"},

    // Diagnostics, in the settings tab
    {"diagnostics_copy", u8"Скопировать диагностику", u8"Copy diagnostics"},
    {"diagnostics_hint", u8"Версия, система, состояние и недавний журнал, без паролей и ключей",
     u8"Version, system, state and the recent log, without passwords or keys"},
    {"diagnostics_copied", u8"Диагностика скопирована — вставьте её в обращение в поддержку",
     u8"Diagnostics copied — paste them into a support ticket"},
};

// The lambda runs during constant evaluation, so the sorted table is built by the compiler and
// lives in read-only data; this needs constexpr std::copy and std::sort.
constexpr auto kTable = [] {
    // Value-initialised so that every slot is a valid constant before the copy overwrites it; the
    // size is taken from the source, so the two arrays cannot differ in length.
    std::array<StringEntry, std::size(kByScreen)> sorted{};
    std::copy(std::begin(kByScreen), std::end(kByScreen), sorted.begin());
    // Sorts with the same key comparison that entryOf's lower_bound uses; any other order would
    // make the binary search miss rows.
    std::sort(sorted.begin(), sorted.end(), [](const StringEntry &a, const StringEntry &b) { return a.key < b.key; });
    return sorted;
}();

// Lookup is a binary search, so a repeated key would make one of its texts unreachable.
static_assert(std::adjacent_find(kTable.begin(), kTable.end(), [](const StringEntry &a, const StringEntry &b) {
                  // Sorting puts equal keys next to each other, so one adjacent pass finds any
                  // duplicate in the whole table.
                  return a.key == b.key;
              }) == kTable.end());
// Every row has both languages, so the fallback to Russian for a missing text can never
// happen at run time and lookup is one search.
static_assert(std::all_of(kTable.begin(), kTable.end(),
                          [](const StringEntry &e) { return !e.ru.empty() && !e.en.empty(); }));

// Qt reads UTF-8 from char data, so the char8_t pointer is reinterpreted; the length is passed
// explicitly, so the view needs no terminating null.
QString fromUtf8(std::u8string_view text) {
    return QString::fromUtf8(reinterpret_cast<const char *>(text.data()), qsizetype(text.size()));
}

} // namespace

// A view of static storage that lasts the whole program, in key order rather than screen order.
std::span<const StringEntry> stringTable() { return kTable; }

S S::of(const QString &localeName) {
    // An empty name means no preference and gives Russian; Strings relies on this to start in
    // Russian.
    if (localeName.isEmpty()) return S(Language::Ru);
    // QLocale maps retired codes ("iw" → "he") and reads unknown names as the C locale.
    const QLocale::Language language = QLocale(localeName).language();
    // Only English gives English. Every other language, and any name QLocale cannot read, gives
    // Russian: "en_GB" gives En, while "de" and "xx" give Ru.
    return S(language == QLocale::English ? Language::En : Language::Ru);
}

// Only two codes exist, matching the two languages S can hold.
QString S::languageCode() const { return language_ == Language::En ? QStringLiteral("en") : QStringLiteral("ru"); }

namespace {

const StringEntry *entryOf(QStringView key) {
    // The table's keys are ASCII, so the key is turned into Latin-1 bytes to be compared directly
    // with their string_view form.
    const QByteArray ascii = key.toLatin1();
    const std::string_view wanted(ascii.constData(), std::size_t(ascii.size()));
    // lower_bound returns the first row whose key is not less than the wanted one, which is the
    // key's insertion point when the key is absent.
    const auto found = std::lower_bound(kTable.begin(), kTable.end(), wanted,
                                        [](const StringEntry &e, std::string_view k) { return e.key < k; });
    // The equality check is needed because lower_bound never fails by itself. Example: an absent
    // key such as "promo_err_xyz" points at the next row in order, or at the end, and gives
    // nullptr here.
    return found == kTable.end() || found->key != wanted ? nullptr : &*found;
}

} // namespace

QString S::t(QStringView key) const {
    const StringEntry *entry = entryOf(key);
    // A missing key comes back as its own text, so a missing row shows its key on screen instead
    // of an empty string, and callers that must tell the difference use has.
    if (!entry) return key.toString();
    // The static_assert guarantees both texts are non-empty, so this never needs to fall back to
    // the other language.
    return fromUtf8(language_ == Language::En ? entry->en : entry->ru);
}

// Lets a caller test a built key before asking for its text, as the ApiException wording does, and
// fall back to another text when the row is absent.
bool S::has(QStringView key) const { return entryOf(key) != nullptr; }

// Starts in Russian, because S::of with an empty name gives Russian.
Strings::Strings(QObject *parent) : QObject(parent), s_(S::of({})) {}

void Strings::setLanguage(const QString &code) {
    // The code is normalised through S::of, so any locale name maps onto one of the two languages
    // before the comparison.
    const S next = S::of(code);
    // Nothing is emitted unless the language really changes: "en_US" after "en" is a no-op, and
    // "de" while in Russian is too, since it also maps to Russian.
    if (next.language() == s_.language()) return;
    s_ = next;
    // Emitted after s_ is replaced, so receivers that call t at once get the new language.
    emit languageChanged();
}

// Uses the current language; the QString converts to the QStringView that S::t takes.
QString Strings::t(const QString &key) const { return s_.t(key); }

// A one-off lookup in the named language, through the same S::of mapping; it neither changes the
// current language nor emits languageChanged.
QString Strings::t(const QString &key, const QString &language) const { return S::of(language).t(key); }

} // namespace velto
