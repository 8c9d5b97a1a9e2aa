#pragma once

#include "async/task.h"
#include "json/json.h"
#include "platform/secure_storage.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace velto {

// The sign-in tokens; their JSON form is also what the account service answers.
struct AuthTokens {
    QString accessToken;
    QString refreshToken;
    std::int64_t expiresIn = 0;

    Json toJson() const;
    // Throws FormatError unless both tokens are texts and the lifetime is a number.
    static AuthTokens fromJson(const Json &json);

    bool operator==(const AuthTokens &) const = default;
};

class SecureTokenStore {
public:
    explicit SecureTokenStore(SecureStorage &storage);

    // Absent when nothing is stored; a malformed stored value throws FormatError.
    Task<std::optional<AuthTokens>> read();
    Task<> write(AuthTokens tokens);
    Task<> clear();

private:
    SecureStorage &storage_;
};

} // namespace velto
