/*
 * Rethrows a JSON syntax failure as an uncoded FormatError.
 */
#include "json/json.h"

namespace velto {

Json parseJson(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception &e) {
        throw FormatError(e.what());
    }
}

} // namespace velto
