// argrec: a stand-in for a program the client starts. It writes the
// arguments it got, one per line in UTF-8 (control characters and '%' as
// %XX) after the line "argc N", to argrec.txt beside itself (appending),
// and exits.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    path[n] = 0;
    wchar_t *slash = wcsrchr(path, L'\\');
    if (slash) slash[1] = 0;
    wcscat(path, L"argrec.txt");
    FILE *f = _wfopen(path, L"ab");
    if (!f) return 1;
    std::fprintf(f, "argc %d\n", argc);
    for (int i = 0; i < argc; i++) {
        int k = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(k > 0 ? (size_t)k : 1, '\0');
        if (k > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &s[0], k, nullptr, nullptr);
        s.resize(k > 0 ? (size_t)k - 1 : 0);
        // Control characters and '%' as %XX, so each argument stays one line.
        for (unsigned char c : s) {
            if (c < 0x20 || c == '%')
                std::fprintf(f, "%%%02X", c);
            else
                std::fputc(c, f);
        }
        std::fputc('\n', f);
    }
    std::fclose(f);
    LocalFree(argv);
    return 0;
}
