#pragma once

#include <QString>

#include <vector>

namespace velto {

// One entry of the licences page: the packages it covers and the licence text. packagesKey,
// when set, names the packages through the key table instead (words of ours in them).
struct LicenseNotice {
    QString packages;
    QString text;
    QString packagesKey = {};
};

// The app's licence registry: filled at start, read by the licences page.
class LicenseRegistry {
public:
    static void add(LicenseNotice notice);
    static const std::vector<LicenseNotice> &notices();
};

} // namespace velto
