#pragma once

#include <QTemporaryDir>
#include <QString>

#include <string>

namespace velto::testing {

// A folder that lives for one test, with helpers to put and read files in it.
class TempFolder {
public:
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    void put(const QString &name, const std::string &bytes) const;
    std::string read(const QString &name) const;
    bool exists(const QString &name) const;

private:
    QTemporaryDir dir_;
};

} // namespace velto::testing
