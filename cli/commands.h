#pragma once

#include "app_services.h"
#include "async/task.h"
#include "command_line.h"

namespace velto::cli {

// Runs one understood command line against the services and gives the exit status:
// 0 done, 1 failed (the reason is on standard error).
Task<int> run(AppServices &services, CommandLine line);

} // namespace velto::cli
