#pragma once

#include "format/failure.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

namespace velto {

// Member order is visible on the wire and in our files, so every JSON value keeps it.
using Json = nlohmann::ordered_json;

// Unreadable JSON, or a document that is not of the expected shape.
// The decoder's own message has no code; the shapes we check do.
class FormatError : public std::runtime_error, public CodedFailure {
public:
    using std::runtime_error::runtime_error;
    explicit FormatError(Failure failure)
        : std::runtime_error(russianText(failure).toStdString()), CodedFailure(std::move(failure)) {}
};

// Decodes UTF-8 JSON text; a syntax failure throws FormatError with the decoder's message.
Json parseJson(std::string_view text);

} // namespace velto
