// The runner's UTF-16 to UTF-8 conversion of arguments, run under Wine. Prints each failing
// case and exits 1 when any fails.
#include "utf8_arguments.h"

#include <cstdio>
#include <string>

int wmain() {
    struct Case {
        const char *name;
        std::wstring utf16;
        std::string utf8;
    };
    const std::wstring longest(32767, L'a');
    const Case cases[] = {
        {"empty", L"", ""},
        {"ascii", L"--flag=1", "--flag=1"},
        {"cyrillic", L"\u041f\u0440\u0438\u0432\u0435\u0442", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"emoji (surrogate pair)", L"\U0001F680", "\xf0\x9f\x9a\x80"},
        {"lone high surrogate", std::wstring(L"a") + wchar_t(0xD83D) + L"b", ""},
        {"lone low surrogate", std::wstring(1, wchar_t(0xDE80)), ""},
        {"32,767 units kept whole", longest, std::string(32767, 'a')},
        {"units past 32,767 dropped", longest + L"bcd", std::string(32767, 'a')},
        {"pair cut at the limit", std::wstring(32766, L'a') + L"\U0001F680", ""},
    };
    int failures = 0;
    for (const Case &c : cases) {
        const std::string got = velto::runner::Utf8FromUtf16(c.utf16.c_str());
        if (got != c.utf8) {
            std::printf("FAIL %s: got %zu bytes, expected %zu\n", c.name, got.size(), c.utf8.size());
            ++failures;
        }
    }
    std::printf("%d passed, %d failed\n", int(std::size(cases)) - failures, failures);
    return failures ? 1 : 0;
}
