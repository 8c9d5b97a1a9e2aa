#include "core_log.h"

#include <QFile>

namespace velto::testing {

std::vector<Json> CoreLog::requests() const {
    std::vector<Json> requests;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return requests;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Blank lines are skipped; a line that is not JSON makes Json::parse throw.
        if (!line.isEmpty()) requests.push_back(Json::parse(line.toStdString()));
    }
    return requests;
}

std::vector<std::string> CoreLog::methods() const {
    std::vector<std::string> names;
    for (const Json &request : requests()) names.push_back(request["method"].get<std::string>());
    return names;
}

Json CoreLog::lastConfig() const {
    const std::vector<Json> all = requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // The configuration travels as text inside payload, so it is parsed a second time; with no
        // runXray logged the result is a null Json.
        if ((*it)["method"] == "runXray") return Json::parse((*it)["payload"]["xrayJson"].get<std::string>());
    }
    return Json();
}

} // namespace velto::testing
