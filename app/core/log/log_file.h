#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <mutex>

namespace velto {

// A log kept in at most `files` files of at most `maxBytes` each: path, path.1, path.2...,
// newest first. Lines may come from any thread.
class RotatingLogFile {
public:
    static constexpr qint64 kMaxBytes = 1 << 20;
    static constexpr int kFiles = 3;

    explicit RotatingLogFile(QString path, qint64 maxBytes = kMaxBytes, int files = kFiles);

    // Adds one line (a newline is added); a line longer than a whole file is cut to fit.
    void append(const QString &line);
    // The last `count` lines over all the files, oldest first; only those that contain
    // `containing`, when given.
    QStringList lastLines(int count, const QString &containing = {}) const;

    const QString &path() const { return path_; }
    // The log of the window in a data folder; the command line reads it for its report.
    static QString inFolder(const QString &dataFolder);

private:
    QString nameOf(int index) const;
    bool openFile();
    void rotate();

    QString path_;
    qint64 maxBytes_;
    int files_;
    mutable std::mutex lock_;
    QFile file_;
};

// From now on, every message of the process goes, secrets hidden, to the log file at path and
// then on to the handler that was there before (the terminal). The first call decides the file
// for the life of the process; it is the one returned.
RotatingLogFile &writeLogTo(const QString &path);

} // namespace velto
