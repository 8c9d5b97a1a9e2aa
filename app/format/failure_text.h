#pragma once

#include "api/api_exception.h"
#include "l10n/strings.h"

#include <QString>
#include <string_view>

namespace velto {

// What the user reads for a refusal of the account service: the client's own message when the
// service could not be reached (it begins "Сервер недоступен ("); the text of `keyPrefix` +
// code when the failure has a code that the strings know; the service's message otherwise.
QString failureText(const ApiException &failure, const S &strings, std::string_view keyPrefix = {});

} // namespace velto
