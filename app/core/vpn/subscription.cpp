/*
 * Turns a downloaded subscription into selectable locations, and builds the AmneziaWG fallback
 * location from a tunnel text. parseSubscription walks the JSON array and drops unusable elements.
 * From each kept element it strips the display members and keeps the rest as the proxy core's
 * configuration, with kindOf choosing the kind and tunnelOf reading an optional tunnel.
 * awgLocation instead builds a complete core configuration in code.
 */
#include "vpn/subscription.h"

#include <QRegularExpression>

namespace velto {
namespace {

const QString kWhitelistWord = QStringLiteral("Белые списки");
const QString kAutoWord = QStringLiteral("Авто");

LocationKind kindOf(const QString &remarks) {
    // Whitelist is tested first, so a remark holding both words is a Whitelist location; a remark
    // with neither is a Country.
    if (remarks.contains(kWhitelistWord)) return LocationKind::Whitelist;
    if (remarks.contains(kAutoWord)) return LocationKind::Auto;
    return LocationKind::Country;
}

// A remark or description of another type than text is never sent by the server; such an
// element reads as if the member were missing.
QString textMember(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get_ref<const std::string &>());
}

// The tunnel of an "_awg" member: {"conf": TEXT, "listen": ADDRESS (optional)}. Absent when the
// member is missing; throws FormatError when it is there but no tunnel.
std::optional<AwgTunnel> tunnelOf(const Json &element) {
    auto awg = element.find("_awg");
    if (awg == element.end() || !awg->is_object()) return std::nullopt;
    const Json conf = awg->value("conf", Json());
    const Json listen = awg->value("listen", Json());
    // conf must be text, while listen may be missing, null or text. So {"conf": 5}, or a text conf
    // with "listen": 80, throws, and parseSubscription then drops that element.
    if (!conf.is_string() || !(listen.is_null() || listen.is_string()))
        throw FormatError(Failure(FailureCode::AwgConfigInvalid));
    AwgTunnel tunnel{conf.get<std::string>()};
    if (listen.is_string()) tunnel.listen = listen.get<std::string>();
    return tunnel;
}

int portOf(std::string_view listen) {
    auto colon = listen.rfind(':');
    return std::stoi(std::string(listen.substr(colon + 1)));
}

} // namespace

const QString kAwgFallbackDescription = QStringLiteral("Запасной протокол");

QString toString(LocationKind kind) {
    switch (kind) {
    case LocationKind::Auto: return QStringLiteral("LocationKind.auto");
    case LocationKind::Country: return QStringLiteral("LocationKind.country");
    case LocationKind::Whitelist: return QStringLiteral("LocationKind.whitelist");
    case LocationKind::Awg: return QStringLiteral("LocationKind.awg");
    }
    // Reached only for a value outside the four enumerators, giving an empty string.
    return {};
}

std::vector<Location> parseSubscription(std::string_view body) {
    Json document = parseJson(body);
    if (!document.is_array()) {
        throw FormatError(Failure(FailureCode::SubscriptionNotList));
    }
    std::vector<Location> locations;
    locations.reserve(document.size());
    for (Json &element : document) {
        if (!element.is_object()) continue;
        const QString remarks = textMember(element, "remarks").trimmed();
        // Elements with blank remarks, with no outbounds array or with an unusable "_awg" are
        // skipped without failing the rest of the list.
        if (remarks.isEmpty()) continue;
        auto outbounds = element.find("outbounds");
        if (outbounds == element.end() || !outbounds->is_array()) continue;

        Location location;
        try {
            location.awg = tunnelOf(element);
        } catch (const FormatError &) {
            continue;
        }
        if (auto meta = element.find("meta"); meta != element.end() && meta->is_object()) {
            location.serverDescription = textMember(*meta, "serverDescription");
        }
        // Only the display members are removed; everything else, outbounds included, stays as the
        // core configuration that is moved out of the document below.
        element.erase("remarks");
        element.erase("meta");
        element.erase("_awg");
        // simplified() also collapses inner whitespace, so "  Berlin   2 " becomes "Berlin 2";
        // kindOf sees the trimmed text.
        location.name = remarks.simplified();
        location.kind = kindOf(remarks);
        location.config = std::move(element);
        locations.push_back(std::move(location));
    }
    return locations;
}

Location awgLocation(const std::string &conf, const QString &name) {
    static const QRegularExpression endpointLine(QStringLiteral(R"(^\s*Endpoint\s*=\s*([0-9.]+):(\d+))"),
                                                 QRegularExpression::MultilineOption);
    const auto endpoint = endpointLine.match(QString::fromStdString(conf));

    Json rules = Json::array();
    if (endpoint.hasMatch()) {
        // Traffic to the tunnel peer's own address and port goes to the direct outbound rather
        // than the proxy one; the port stays the captured string.
        rules.push_back({{"type", "field"},
                         {"ip", {endpoint.captured(1).toStdString() + "/32"}},
                         {"port", endpoint.captured(2).toStdString()},
                         {"outboundTag", "direct"}});
    }
    rules.push_back({{"type", "field"},
                     {"ip", {"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10"}},
                     {"outboundTag", "direct"}});

    Json config = Json::object();
    config["log"] = {{"loglevel", "warning"}};
    config["inbounds"] = Json::array({{{"tag", "socks"},
                                       {"protocol", "socks"},
                                       {"listen", "127.0.0.1"},
                                       {"port", 10808},
                                       {"settings", {{"udp", true}}}}});
    config["outbounds"] = Json::array(
        {{{"tag", "proxy"},
          {"protocol", "socks"},
          {"settings", {{"servers", Json::array({{{"address", "127.0.0.1"}, {"port", portOf(kAwgListen)}}})}}}},
         {{"tag", "direct"}, {"protocol", "freedom"}},
         {{"tag", "block"}, {"protocol", "blackhole"}}});
    config["routing"] = {{"domainStrategy", "AsIs"}, {"rules", std::move(rules)}};
    config["dns"] = {{"servers", {"1.1.1.1", "8.8.8.8"}}};

    return Location{name, kAwgFallbackDescription, LocationKind::Awg, std::move(config), AwgTunnel{conf}};
}

} // namespace velto
