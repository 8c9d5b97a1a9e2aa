/*
 * Writes log lines to a size-capped file that rotates into numbered older copies, and reads recent
 * lines back across all of them. writeLogTo installs, once per process, a handler that redacts
 * each message, stamps it with UTC time, level and category, appends it to that file, and then
 * hands the redacted text to the handler installed before.
 */
#include "log/log_file.h"

#include "log/redaction.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace velto {

// Clamped to at least one file; with one file, rotate simply deletes the live log and nothing is
// renamed.
RotatingLogFile::RotatingLogFile(QString path, qint64 maxBytes, int files)
    : path_(std::move(path)), maxBytes_(maxBytes), files_(std::max(files, 1)), file_(path_) {}

QString RotatingLogFile::inFolder(const QString &dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("logs/velto.log"));
}

// Index 0 is the live file; index 2 gives "velto.log.2".
QString RotatingLogFile::nameOf(int index) const { return index == 0 ? path_ : path_ + u'.' + QString::number(index); }

void RotatingLogFile::rotate() {
    file_.close();
    QFile::remove(nameOf(files_ - 1));
    // With three files: delete .2, rename .1 to .2, then the live log to .1, leaving the live name
    // free for openFile to reopen.
    for (int index = files_ - 1; index > 0; --index) QFile::rename(nameOf(index - 1), nameOf(index));
}

bool RotatingLogFile::openFile() {
    // Only the user reads the log: hidden or not, it tells what the user did. So from the start:
    // whoever opens a file while it is still readable by others keeps it.
    constexpr QFileDevice::Permissions userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString folder = QFileInfo(path_).absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QDir().mkdir(folder, userOnly | QFileDevice::ExeOwner);
    // An older version made the folder open to all.
    QFile::setPermissions(folder, userOnly | QFileDevice::ExeOwner);
    return file_.open(QIODevice::WriteOnly | QIODevice::Append, userOnly);
}

void RotatingLogFile::append(const QString &line) {
    QByteArray bytes = line.toUtf8();
    // Cut to maxBytes_ - 1 bytes so that, with the newline, one line always fits in an empty file.
    if (bytes.size() >= maxBytes_) bytes.truncate(maxBytes_ - 1);
    bytes.append('\n');
    const std::lock_guard<std::mutex> lock(lock_);
    // For example, with a 100-byte cap, a 90-byte file and a 20-byte line, the file rotates before
    // the write.
    if (file_.isOpen() && file_.size() + bytes.size() > maxBytes_) rotate();
    if (!file_.isOpen()) {
        if (!openFile()) return;
        // A file found already too full on reopening is rotated too, but an empty one never is,
        // since the line fits there.
        if (file_.size() + bytes.size() > maxBytes_ && file_.size() > 0) {
            rotate();
            if (!openFile()) return;
        }
    }
    file_.write(bytes);
    file_.flush();
}

QStringList RotatingLogFile::lastLines(int count, const QString &containing) const {
    const std::lock_guard<std::mutex> lock(lock_);
    QStringList lines;
    // Newest file first, each older file's lines going in front, so the result stays oldest-first
    // and the loop stops once enough lines are gathered.
    for (int index = 0; index < files_ && lines.size() < count; ++index) {
        QFile part(nameOf(index));
        if (!part.open(QIODevice::ReadOnly)) continue;
        QStringList older = QString::fromUtf8(part.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // Case-sensitive substring match, applied before counting.
        if (!containing.isEmpty()) older = older.filter(containing);
        lines = older + lines;
    }
    // For example, count 3 with 7 gathered lines keeps the last 3.
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

namespace {

RotatingLogFile *sink = nullptr;
QtMessageHandler terminal = nullptr;

char levelLetter(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return 'D';
    case QtInfoMsg: return 'I';
    case QtWarningMsg: return 'W';
    case QtCriticalMsg: return 'E';
    case QtFatalMsg: return 'F';
    }
    return '?';
}

void toFileAndTerminal(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QString hidden = redactSecrets(message);
    sink->append(QStringLiteral("%1 %2 %3: %4")
                     .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), QChar(levelLetter(type)),
                          QLatin1String(context.category ? context.category : "default"), hidden));
    if (terminal) terminal(type, context, hidden);
}

} // namespace

RotatingLogFile &writeLogTo(const QString &path) {
    // Never destroyed: messages may come until the very end of the process.
    static RotatingLogFile *const file = [&path] {
        sink = new RotatingLogFile(path);
        terminal = qInstallMessageHandler(toFileAndTerminal);
        return sink;
    }();
    return *file;
}

} // namespace velto
