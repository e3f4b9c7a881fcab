// "winrun STATUSFILE PROGRAM [ARG...]" starts PROGRAM with the arguments, waits for it, writes its
// Windows exit code to STATUSFILE and ends with that code. Wine's server kills a process whose Unix
// side has not gone one second after its last thread ended, so under load a program that exited with
// 0 can look killed (137) to a Unix parent; the code a Windows parent reads is the program's own.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

// Quoted as the Microsoft C runtime splits a command line, so the program gets each argument whole.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as themselves except before a quote, where each needs its own escape.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

bool writeStatus(const wchar_t* path, DWORD code) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lu\n", static_cast<unsigned long>(code));
    DWORD written = 0;
    const bool ok = WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) &&
                    written == static_cast<DWORD>(length);
    return CloseHandle(file) && ok;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) {
        std::fprintf(stderr, "usage: winrun STATUSFILE PROGRAM [ARG...]\n");
        return 2;
    }
    std::wstring commandLine = quoted(argv[2]);
    for (int i = 3; i < argc; ++i)
        commandLine += L" " + quoted(argv[i]);

    // The program writes where this one writes: its log and a test's output reach the caller.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "winrun: cannot start %ls: error %lu\n", argv[2], GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (!writeStatus(argv[1], code)) {
        std::fprintf(stderr, "winrun: cannot write %ls: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    return static_cast<int>(code);
}
