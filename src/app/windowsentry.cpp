// The installation's entry on Windows, "<install root>\pavlora-launcher.exe": the Start-menu
// entry and the link scheme start it, and it starts the newest complete version folder
// ("app-<version>" with its completion marker, as the updater leaves them) with the same
// arguments, waits for it and ends with its exit code. Plain Win32: it must start without Qt.
#include <windows.h>

#include <array>
#include <cwchar>
#include <optional>
#include <string>

namespace {

using Version = std::array<unsigned long, 3>;

// "MAJOR.MINOR.PATCH" in decimal digits, nothing else.
std::optional<Version> parseVersion(const std::wstring& text) {
    Version version{};
    size_t at = 0;
    for (size_t part = 0; part < version.size(); ++part) {
        const size_t start = at;
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9')
            version[part] = version[part] * 10 + (text[at++] - L'0');
        if (at == start || at - start > 9)
            return std::nullopt;
        if (part + 1 < version.size()) {
            if (at >= text.size() || text[at] != L'.')
                return std::nullopt;
            ++at;
        }
    }
    return at == text.size() ? std::optional<Version>(version) : std::nullopt;
}

bool fileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The command line after the program's own name, as Windows handed it over.
const wchar_t* argumentsOf(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::wstring self(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0 || length >= self.size())
        return 70;
    self.resize(length);
    const std::wstring root = self.substr(0, self.find_last_of(L'\\'));

    std::optional<Version> newest;
    std::wstring folder;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + L"\\app-*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            const std::wstring name = found.cFileName;
            const std::optional<Version> version = parseVersion(name.substr(4));
            const std::wstring candidate = root + L"\\" + name;
            if (!version || !fileExists(candidate + L"\\.complete") ||
                !fileExists(candidate + L"\\pavlora-launcher.exe"))
                continue;
            if (!newest || *version > *newest) {
                newest = version;
                folder = candidate;
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    if (!newest) {
        MessageBoxW(nullptr, L"No complete version of Pavlora Launcher is installed here.",
                    L"Pavlora Launcher", MB_ICONERROR);
        return 71;
    }

    const std::wstring program = folder + L"\\pavlora-launcher.exe";
    std::wstring command = L"\"" + program + L"\" " + argumentsOf(GetCommandLineW());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
        return 72;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
