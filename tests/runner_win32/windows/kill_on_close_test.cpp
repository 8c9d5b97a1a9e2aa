// The app's kill-on-close job (app/platform/kill_on_close_win32.cpp), run under Wine. Started
// without arguments, it starts itself as a "parent" that starts a "child" and puts the child into
// the job, kills that parent and watches the child: it must end. Without the job (the "parent"
// given "no-job"), the child must outlive its parent, so the check above is the job's doing.
// Prints each failure and exits 1 when any fails.
#include "platform/kill_on_close_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kChildEndLimitMs = 10000;
constexpr DWORD kParentReadyLimitMs = 30000;

std::wstring ownPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Starts this program with the argument; its standard output comes back through `output`.
bool startSelf(const std::wstring &argument, HANDLE output, PROCESS_INFORMATION &started) {
    std::wstring line = L"\"" + ownPath() + L"\" " + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output != nullptr ? output : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started) !=
           FALSE;
}

// The parent: starts a child that waits, ties it to the job unless told not to, says the child's
// id on standard output and waits to be killed.
int parent(bool useJob) {
    PROCESS_INFORMATION child{};
    if (!startSelf(L"child", nullptr, child)) return 2;
    if (useJob && !velto::endWithThisProcess(child.dwProcessId)) {
        TerminateProcess(child.hProcess, 3);
        return 3;
    }
    std::printf("%lu\n", child.dwProcessId);
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

// One run: true when the child ended within the limit after its parent was killed.
bool childEndsWithParent(bool useJob, std::string &failure) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        failure = "no pipe";
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION parentProcess{};
    const bool started = startSelf(useJob ? L"parent" : L"parent no-job", writeEnd, parentProcess);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        failure = "the parent did not start";
        return false;
    }
    // The parent's one line; ReadFile returns once the pipe has it (or the parent has ended).
    char text[32] = {};
    DWORD got = 0;
    DWORD childId = 0;
    if (WaitForSingleObject(parentProcess.hProcess, 0) == WAIT_TIMEOUT &&
        ReadFile(readEnd, text, sizeof text - 1, &got, nullptr) && got > 0)
        childId = std::strtoul(text, nullptr, 10);
    CloseHandle(readEnd);
    HANDLE child = childId != 0 ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, childId) : nullptr;
    TerminateProcess(parentProcess.hProcess, 9);
    WaitForSingleObject(parentProcess.hProcess, kParentReadyLimitMs);
    CloseHandle(parentProcess.hThread);
    CloseHandle(parentProcess.hProcess);
    if (child == nullptr) {
        failure = "no child id from the parent";
        return false;
    }
    const bool ended = WaitForSingleObject(child, kChildEndLimitMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(child, 9);
    CloseHandle(child);
    return ended;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "child") == 0) {
        Sleep(60000); // bounded, should the test fail to end it
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "parent") == 0) return parent(argc < 3);

    int failures = 0;
    std::string failure;
    if (!childEndsWithParent(true, failure)) {
        std::printf("FAIL in the job: %s\n",
                    failure.empty() ? "the child outlived its killed parent" : failure.c_str());
        ++failures;
    }
    failure.clear();
    if (childEndsWithParent(false, failure) || !failure.empty()) {
        std::printf("FAIL without the job, the child %s\n",
                    failure.empty() ? "ended with its parent" : failure.c_str());
        ++failures;
    }
    if (failures == 0) std::printf("ok\n");
    return failures == 0 ? 0 : 1;
}
