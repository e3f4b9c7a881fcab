// A stand-in program for the command runner's tests. It writes each argument it received on its
// own line to standard output, then "fake stderr" on standard error, and acts on these arguments:
//   --exit=N     ends with exit code N
//   --pwd        adds the line "pwd=<current folder>"
//   --env=NAME   adds the line "env=<value of NAME>"
//   --utf8       adds a line of non-ASCII text (on Windows in the system's code page, as its tools
//                write, and without the check mark that code pages lack)
//   --crash      kills itself with a signal (on Windows: ends as a crashed program ends)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define getcwd _getcwd
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Lines end in "\n" alone, as on Unix; text mode would write "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    int exitCode = 0;
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--exit=", 0) == 0) {
            exitCode = std::atoi(argument.c_str() + 7);
        } else if (argument == "--pwd") {
            char folder[4096] = {};
            if (getcwd(folder, sizeof folder))
                std::printf("pwd=%s\n", folder);
        } else if (argument.rfind("--env=", 0) == 0) {
            const char* value = std::getenv(argument.c_str() + 6);
            std::printf("env=%s\n", value ? value : "");
        } else if (argument == "--utf8") {
#ifdef _WIN32
            const wchar_t text[] = L"Ol\u00e1, a\u00e7\u00e3o";
            char encoded[64] = {};
            WideCharToMultiByte(CP_ACP, 0, text, -1, encoded, sizeof encoded, nullptr, nullptr);
            std::printf("%s\n", encoded);
#else
            std::printf("Ol\xc3\xa1, a\xc3\xa7\xc3\xa3o \xe2\x9c\x93\n");
#endif
        } else if (argument == "--crash") {
            std::fflush(stdout);
#ifdef _WIN32
            // Ended with an access violation's status, as a crashed Windows program ends, without
            // the debugger an unhandled exception would start.
            TerminateProcess(GetCurrentProcess(), 0xC0000005);
#else
            std::raise(SIGKILL);
#endif
        }
    }
    std::fprintf(stderr, "fake stderr\n");
    return exitCode;
}
