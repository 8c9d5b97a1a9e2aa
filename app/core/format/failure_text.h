#pragma once

#include "api/api_exception.h"
#include "l10n/strings.h"
#include "vpn/vpn_engine.h"

#include <QString>
#include <string_view>

namespace velto {

// What the user reads for a refusal of the account service: the client's own message when the
// service could not be reached (it begins "Сервер недоступен ("); the text of `keyPrefix` +
// code when the failure has a code that the strings know; the service's message otherwise.
QString failureText(const ApiException &failure, const S &strings, std::string_view keyPrefix = {});

// The text any failure carries: an account or connection failure's message, else what().
QString failureReason(const std::exception &failure);

// What the user reads when a connection failed: "Не удалось подключиться: " and the reason,
// or a line of its own for a failure that says it all (VpnException::reasonKey).
QString failureText(const VpnException &failure, const S &strings);

} // namespace velto
