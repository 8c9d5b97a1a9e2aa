#pragma once

#include "format/failure.h"
#include "json/json.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace velto {

// The failure of every account-service operation. Its text form is the message alone: the
// service's words, or for a failure the client itself made (`failure`), their Russian wording.
class ApiException : public std::runtime_error, public CodedFailure {
public:
    ApiException(int status, QString message, std::optional<QString> code = std::nullopt,
                 std::optional<Json> detail = std::nullopt)
        : std::runtime_error(message.toStdString()), status(status), message(std::move(message)), code(std::move(code)),
          detail(std::move(detail)) {}
    ApiException(int status, Failure failure)
        : std::runtime_error(russianText(failure).toStdString()), CodedFailure(failure), status(status),
          message(russianText(failure)) {}

    int status; // 0 when no base URL answered
    QString message;
    std::optional<QString> code;
    std::optional<Json> detail;
};

} // namespace velto
