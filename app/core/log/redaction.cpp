#include "log/redaction.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include <mutex>

namespace velto {
namespace {

constexpr qsizetype kShortestSecret = 6;
const QString kHidden = QStringLiteral("<hidden>");

std::mutex knownLock;
// Each value with the number of hides that still hold it.
QHash<QString, int> known;

struct Shape {
    QRegularExpression pattern;
    QString replacement;
};

const std::vector<Shape> &shapes() {
    static const auto option = QRegularExpression::CaseInsensitiveOption;
    // A value: quoted with its escapes, quoted as Qt's debug output prints a quote (\"), or a
    // bare run up to a separator.
    static const QString value = QStringLiteral(R"((\\"(?:[^\\]|\\[^"])*\\"|"(?:[^"\\]|\\.)*"|[^\s"',;&}\]]+))");
    static const QString names = QStringLiteral(
        "access_token|refresh_token|id_token|accesstoken|refreshtoken|idtoken|token|auth_token|password|passwd|pwd|"
        "new_password|old_password|secret|client_secret|secretkey|secret_key|privatekey|private_key|"
        "presharedkey|preshared_key|psk|hwid|x-hwid|api_key|apikey|sub");
    static const std::vector<Shape> all{
        {QRegularExpression(QStringLiteral(R"(\b(bearer|basic)\s+[A-Za-z0-9._~+/=-]+)"), option),
         QStringLiteral("\\1 ") + kHidden},
        {QRegularExpression(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]*)")), kHidden},
        // name=value, name: value, "name": "value", in JSON, query strings, headers and INI files.
        {QRegularExpression(QStringLiteral(R"((\\?["']?\b(?:%1)\b\\?["']?\s*[:=]\s*))").arg(names) + value, option),
         QStringLiteral("\\1") + kHidden},
        // A proxy-core user identifier: it is the account's key to the server.
        {QRegularExpression(QStringLiteral(R"(\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b)"),
                            option),
         kHidden},
        // A subscription link's path is its token.
        {QRegularExpression(QStringLiteral(R"((https?://[^/\s"']+/sub)/[^\s"'?#]+)"), option),
         QStringLiteral("\\1/") + kHidden},
        // A password in a link's user part.
        {QRegularExpression(QStringLiteral(R"(\b([a-z][a-z0-9+.-]*://[^:/@\s"']+):[^@/\s"']+@)"), option),
         QStringLiteral("\\1:") + kHidden + u'@'},
        // A share link's user part (vless://id@host, ss://key@host) is a credential.
        {QRegularExpression(QStringLiteral(R"(\b(vless|vmess|trojan|ss|hysteria2|tuic)://[^@\s"']+@)"), option),
         QStringLiteral("\\1://") + kHidden + u'@'},
        // vmess://BASE64 and the older ss://BASE64: the whole link, its credential included, encoded.
        {QRegularExpression(QStringLiteral(R"(\b(vmess|ss)://[A-Za-z0-9+/=_-]+)"), option),
         QStringLiteral("\\1://") + kHidden},
        // A link that hands the subscription to the Happ client carries it, plain or encrypted.
        {QRegularExpression(QStringLiteral(R"(\bhapp://[^\s"'<>]+)"), option), QStringLiteral("happ://") + kHidden},
        // The Telegram sign-in's polling token: whoever reads it may take the session it confirms.
        {QRegularExpression(QStringLiteral(R"(\b(webauth_)[A-Za-z0-9._~%-]+)"), option),
         QStringLiteral("\\1") + kHidden},
        // Qt names the link it could not hand to a browser; some links carry a secret.
        {QRegularExpression(
             QStringLiteral(R"((Unable to detect a (?:web browser|launcher) (?:to launch|for) ')[^']*')")),
         QStringLiteral("\\1") + kHidden + u'\''},
    };
    return all;
}

// Under knownLock: a pattern for links to each host whose every path is a secret.
QHash<QString, QRegularExpression> secretPaths;

} // namespace

void hideInLogs(const QString &secret) {
    if (secret.size() < kShortestSecret) return;
    const std::lock_guard<std::mutex> lock(knownLock);
    ++known[secret];
}

void unhideInLogs(const QString &secret) {
    const std::lock_guard<std::mutex> lock(knownLock);
    auto it = known.find(secret);
    if (it != known.end() && --*it <= 0) known.erase(it);
}

void hideLinkPathsTo(const QString &host) {
    const QString bare = host.section(u':', 0, 0);
    if (bare.isEmpty()) return;
    // "host" matches the host on any port; "host:port" that port only.
    const QString authority =
        QRegularExpression::escape(host) + (host == bare ? QStringLiteral("(?::\\d+)?") : QString());
    QRegularExpression pattern(QStringLiteral(R"((\bhttps?://(?:[^/@\s"']*@)?%1)/[^\s"'?#<>]+)").arg(authority),
                               QRegularExpression::CaseInsensitiveOption);
    const std::lock_guard<std::mutex> lock(knownLock);
    secretPaths.insert(host.toLower(), std::move(pattern));
}

QString redactSecrets(QString text) {
    {
        const std::lock_guard<std::mutex> lock(knownLock);
        for (const QRegularExpression &pattern : std::as_const(secretPaths)) {
            text.replace(pattern, QStringLiteral("\\1/") + kHidden);
        }
        // Longest first, so a secret that contains another is hidden whole.
        QStringList order = known.keys();
        std::sort(order.begin(), order.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &secret : std::as_const(order)) text.replace(secret, kHidden);
    }
    for (const Shape &shape : shapes()) text.replace(shape.pattern, shape.replacement);
    return text;
}

} // namespace velto
