#pragma once

#include <QString>

namespace velto {

// From now on, every log line and diagnostics report shows "<hidden>" in place of this value:
// for secrets whose shape says nothing (the device identifier, a subscription link's token).
// Empty or very short values are ignored; they would hide ordinary words.
void hideInLogs(const QString &secret);
// Ends one earlier hideInLogs of the same value.
void unhideInLogs(const QString &secret);
// From now on, every link to this host ("host", or "host:port" for that port alone) shows its
// path hidden: the subscription host's links are https://<host>/<token>, whatever the token.
void hideLinkPathsTo(const QString &host);

// The text with every known secret hidden, and every secret that its shape gives away:
// bearer tokens and JWTs, passwords, tokens and keys written as name=value or "name": "value"
// (also as Qt's debug output quotes it), identifiers in UUID form, the token of a subscription
// link, share links' credentials, links that hand a subscription to Happ, a password in a link,
// the Telegram sign-in's token, and the link in Qt's word that no browser could be found.
QString redactSecrets(QString text);

} // namespace velto
