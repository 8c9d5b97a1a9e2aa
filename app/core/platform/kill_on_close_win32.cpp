#include "platform/kill_on_close_win32.h"

#include <windows.h>

namespace velto {
namespace {

// One job for the app's whole life, never closed by hand. Its handle is not inheritable (no
// security attributes): a child holding it would keep its own job, and itself, alive.
HANDLE killOnCloseJob() {
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr) return HANDLE{};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE{};
        }
        return made;
    }();
    return job;
}

} // namespace

bool endWithThisProcess(std::uint32_t processId) {
    const HANDLE job = killOnCloseJob();
    if (job == nullptr) return false;
    const HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, processId);
    if (process == nullptr) return false;
    const bool assigned = AssignProcessToJobObject(job, process) != FALSE;
    CloseHandle(process);
    return assigned;
}

} // namespace velto
