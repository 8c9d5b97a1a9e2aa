#pragma once

#include "api/api_exception.h"
#include "format/failure.h"
#include "l10n/strings.h"
#include "vpn/vpn_engine.h"

#include <QString>
#include <exception>
#include <string_view>

namespace velto {

// The key table's row of a code ("fail_service_unreachable").
std::string_view failureKey(FailureCode code);

// A failure in the language of strings: its code's text with the placeholders filled, the
// failure beneath worded the same way.
QString failureText(const Failure &failure, const S &strings);

// What the user reads for a refusal of the account service: the client's own failure when
// the service could not be reached ("Сервер недоступен (…)"); the text of `keyPrefix` + code
// when the failure has a code that the strings know; the service's message otherwise.
QString failureText(const ApiException &failure, const S &strings, std::string_view keyPrefix = {});

// What the user reads when a connection failed: "Не удалось подключиться: " and the reason,
// or a line of its own for a failure that says it all (VpnException::reasonKey).
QString failureText(const VpnException &failure, const S &strings);

// Any exception: the failure it carries, else its own text (Qt's, the system's, the service's).
QString failureText(const std::exception &failure, const S &strings);

} // namespace velto
