#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace velto {

// What went wrong, as a code and its arguments: the core says this, the fronts word it in the
// user's language (failureText). Each code is a "fail_" row of the key table (failure_text.cpp).
enum class FailureCode {
    // The account service and plain HTTP
    ServiceNoAddress,
    ServiceUnreachable,
    NetworkTimeout,
    AnswerTooLarge,
    SignInExpired,
    // Answers and records that cannot be read
    AnswerNotObject,
    AnswerExpectedObject,
    AnswerFieldNotInteger,
    AnswerFieldNotNumber,
    AnswerFieldNotString,
    AnswerFieldNotObject,
    AnswerFieldNotList,
    AnswerFieldNotAddress,
    TokensFieldNotText,
    TokensNotObject,
    TokensExpiryNotNumber,
    TokensExpiryOutOfRange,
    // The subscription and a location's configuration
    SubscriptionNotList,
    SubscriptionHttp,
    SubscriptionNotLoaded,
    NoActiveSubscription,
    ConfigNotObject,
    AwgConfigInvalid,
    // The AmneziaWG helper's start (awg_launcher.h maps its output lines)
    FolderNotMade,
    FolderNotOurs,
    AwgNoHelper,
    AwgNotWritten,
    AwgNotRun,
    AwgNotStarted,
    AwgSilent,
    AwgListenFailed,
    AwgUnresolved,
    AwgRefused,
    AwgSaid,
    AwgNoAnswer,
    // The proxy core library
    CoreMissing,
    CoreNoFunctions,
    CoreNoMemory,
    CoreEmptyAnswer,
    CoreAnswerNotJson,
    CoreFailed,
    // Local files and the secure storage
    StoreNotWritten,
    SecureStorage,
    SecureStorageNoModule,

    Count
};

// A code, the values of its text's placeholders ("{host}"), and for "{reason}" the failure
// beneath it, worded in the same language. `russian`, when set, is the Russian wording instead
// of the code's: the AmneziaWG helper's own words, which the Russian text has always quoted.
struct Failure {
    Failure(FailureCode code, QList<std::pair<QString, QString>> args = {}) : code(code), args(std::move(args)) {}
    Failure(FailureCode code, Failure reason, QList<std::pair<QString, QString>> args = {})
        : code(code), args(std::move(args)), reason(std::make_shared<const Failure>(std::move(reason))) {}

    FailureCode code;
    QList<std::pair<QString, QString>> args;
    std::shared_ptr<const Failure> reason;
    std::shared_ptr<const Failure> russian;
};

// The Russian wording: what() of the exceptions that carry a failure, for the log.
QString russianText(const Failure &failure);

// Mixed into every exception whose text a user may read: what to word in the user's language.
// Empty when the text is someone else's (Qt's, the system's, the service's own).
class CodedFailure {
public:
    explicit CodedFailure(std::optional<Failure> failure = std::nullopt) : failure(std::move(failure)) {}
    virtual ~CodedFailure() = default;
    std::optional<Failure> failure;
};

} // namespace velto
