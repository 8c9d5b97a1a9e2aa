#pragma once

#include <QString>

namespace velto {

// From now on, every log line and diagnostics report shows "<hidden>" in place of this value:
// for secrets whose shape says nothing (the device identifier, a subscription link's token).
// Empty or very short values are ignored; they would hide ordinary words.
void hideInLogs(const QString &secret);
// Ends one earlier hideInLogs of the same value.
void unhideInLogs(const QString &secret);

// The text with every known secret hidden, and every secret that its shape gives away:
// bearer tokens and JWTs, passwords, tokens and keys written as name=value or "name": "value",
// identifiers in UUID form, and the token of a subscription link.
QString redactSecrets(QString text);

} // namespace velto
