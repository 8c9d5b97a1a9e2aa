/*
 * Converts between the prefs.json object and Preferences. Reading looks up each member by key and
 * keeps the field's default when the member is absent or of the wrong type, so a damaged file
 * still loads. Writing emits every member, with unset optionals as null.
 */
#include "storage/preferences.h"

#include <cmath>

namespace velto {
namespace {

// Only a real JSON true counts; a missing key, the string "true" or the number 1 all read as
// false.
bool isTrue(const Json &prefs, const char *key) {
    auto it = prefs.find(key);
    return it != prefs.end() && it->is_boolean() && it->get<bool>();
}

// For a switch that is on by default: off only when the file says false.
bool isNotFalse(const Json &prefs, const char *key) {
    // A missing key or a value of the wrong type, such as "no", leaves the switch on.
    auto it = prefs.find(key);
    return it == prefs.end() || !it->is_boolean() || it->get<bool>();
}

// Only a JSON string counts; a number or null gives no value.
std::optional<QString> textOf(const Json &prefs, const char *key) {
    auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string &>());
}

// A number truncated towards zero; anything else, or a value beyond the integer range, is 0.
std::int64_t truncatedInteger(const Json &prefs, const char *key) {
    auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_number()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    // A double is cut towards zero: 3.9 gives 3 and -3.9 gives -3.
    double value = std::trunc(it->get<double>());
    // The negated test also maps NaN to 0, since NaN compares false. Staying below 9.2e18 keeps
    // the cast inside the int64 range.
    if (!(std::fabs(value) < 9.2e18)) return 0;
    return static_cast<std::int64_t>(value);
}

// The elements of a list as texts, each once, in their order; other values in their JSON form.
QStringList textSet(const Json &prefs, const char *key) {
    QStringList texts;
    auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_array()) return texts;
    for (const Json &element : *it) {
        // A non-string element keeps its JSON text, so the number 5 becomes "5" and a later string
        // "5" counts as a duplicate.
        QString text = QString::fromStdString(element.is_string() ? element.get<std::string>() : element.dump());
        if (!texts.contains(text)) texts << text;
    }
    return texts;
}

Json toJsonList(const QStringList &texts) {
    Json list = Json::array();
    for (const QString &text : texts) list.push_back(text.toStdString());
    return list;
}

} // namespace

Preferences Preferences::fromJson(const Json &prefs) {
    Preferences p;
    if (!prefs.is_object()) return p;
    p.autoConnect = isTrue(prefs, "autoConnect");
    p.adblock = isTrue(prefs, "adblock");
    // An empty language string keeps the default "ru".
    if (auto language = textOf(prefs, "language"); language && !language->isEmpty()) p.language = *language;
    p.selected = textOf(prefs, "selected");
    p.supportSeen = truncatedInteger(prefs, "supportSeen");
    p.excludedApps = textSet(prefs, "excludedApps");
    p.presetApps = textSet(prefs, "presetApps");
    p.reminderFor = textOf(prefs, "reminderFor").value_or(QString());
    // Duplicates are dropped before the cut, so up to kRecentLocations (5) distinct names are
    // kept, the first ones in file order.
    p.recentLocations = textSet(prefs, "recentLocations").mid(0, kRecentLocations);
    DesktopPrefs &desktop = p.desktop;
    desktop.closeToTray = isNotFalse(prefs, "closeToTray");
    desktop.trayNoticeShown = isTrue(prefs, "trayNoticeShown");
    desktop.notifyDrop = isNotFalse(prefs, "notifyDrop");
    desktop.notifySuggestion = isNotFalse(prefs, "notifySuggestion");
    desktop.notifyEnding = isNotFalse(prefs, "notifyEnding");
    desktop.endingNoticeFor = textOf(prefs, "endingNoticeFor").value_or(QString());
    desktop.socksFallback = isNotFalse(prefs, "socksFallback");
    // killSwitch has three states: true, false, or unset when the key is missing or not a boolean.
    auto killSwitch = prefs.find("killSwitch");
    desktop.killSwitch =
        killSwitch != prefs.end() && killSwitch->is_boolean() ? std::optional(killSwitch->get<bool>()) : std::nullopt;
    desktop.allowLan = isTrue(prefs, "allowLan");
    return p;
}

Json Preferences::toJson() const {
    Json prefs = Json::object();
    prefs["autoConnect"] = autoConnect;
    // An unset selection is written as null, which reads back as unset because textOf accepts
    // strings only.
    prefs["selected"] = selected ? Json(selected->toStdString()) : Json(nullptr);
    prefs["language"] = language.toStdString();
    prefs["supportSeen"] = supportSeen;
    prefs["excludedApps"] = toJsonList(excludedApps);
    prefs["presetApps"] = toJsonList(presetApps);
    prefs["reminderFor"] = reminderFor.toStdString();
    prefs["adblock"] = adblock;
    // Written after the original members, so earlier versions read the file as before.
    prefs["recentLocations"] = toJsonList(recentLocations);
    prefs["closeToTray"] = desktop.closeToTray;
    prefs["trayNoticeShown"] = desktop.trayNoticeShown;
    prefs["notifyDrop"] = desktop.notifyDrop;
    prefs["notifySuggestion"] = desktop.notifySuggestion;
    prefs["notifyEnding"] = desktop.notifyEnding;
    prefs["endingNoticeFor"] = desktop.endingNoticeFor.toStdString();
    prefs["socksFallback"] = desktop.socksFallback;
    // Unset becomes null rather than a missing key, and fromJson reads null back as unset.
    prefs["killSwitch"] = desktop.killSwitch ? Json(*desktop.killSwitch) : Json(nullptr);
    prefs["allowLan"] = desktop.allowLan;
    return prefs;
}

} // namespace velto
