/*
 * Helpers that write, read and check fixture files by name inside the test's temporary directory.
 */
#include "temp_folder.h"

#include <QFile>

#include <stdexcept>

namespace velto::testing {

void TempFolder::put(const QString &name, const std::string &bytes) const {
    QFile f(file(name));
    // Truncate makes a second put of the same name replace the file instead of leaving old bytes
    // after the new ones.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write fixture");
    f.write(bytes.data(), qint64(bytes.size()));
}

std::string TempFolder::read(const QString &name) const {
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + name.toStdString());
    return f.readAll().toStdString();
}

bool TempFolder::exists(const QString &name) const { return QFile::exists(file(name)); }

} // namespace velto::testing
