// A game's stand-in for the tests of files in use: "holdfile [PATH]" opens PATH (when given) the way
// a game opens its data, sharing reads and writes but not its removal, prints "HOLDING" and keeps
// the file (and itself, running from the game's folder) until its standard input closes.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    HANDLE held = INVALID_HANDLE_VALUE;
    if (argc > 1) {
        held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) {
            std::printf("FAILED %lu\n", GetLastError());
            return 1;
        }
    }
    std::printf("HOLDING\n");
    std::fflush(stdout);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    return 0;
}
