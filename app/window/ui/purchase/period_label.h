#pragma once

#include "l10n/strings.h"

#include <QString>

#include <cstdint>

namespace velto {

// The name of a period of days: whole years first, then whole months, else days ("3 месяца").
QString periodLabel(const S &strings, std::int64_t days);

} // namespace velto
