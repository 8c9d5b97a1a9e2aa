/*
 * Keeps the notices in one function-local static vector, created on first use, to which add
 * appends in call order.
 */
#include "ui/licenses/license_registry.h"

namespace velto {
namespace {

std::vector<LicenseNotice> &registry() {
    static std::vector<LicenseNotice> notices;
    return notices;
}

} // namespace

void LicenseRegistry::add(LicenseNotice notice) { registry().push_back(std::move(notice)); }

const std::vector<LicenseNotice> &LicenseRegistry::notices() { return registry(); }

} // namespace velto
