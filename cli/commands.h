#pragma once

#include "app_services.h"
#include "async/task.h"

#include <QStringList>

namespace velto::cli {

// Runs one command line (without the program name) against the services and gives the
// exit status: 0 done, 1 failed (the reason is on standard error), 2 not understood.
Task<int> run(AppServices &services, QStringList arguments);

// What `velto --help` prints.
QString usage();

} // namespace velto::cli
