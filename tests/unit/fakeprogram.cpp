// A stand-in program for the command runner's tests. It writes each argument it received on its
// own line to standard output, then "fake stderr" on standard error, and acts on these arguments:
//   --exit=N     ends with exit code N
//   --pwd        adds the line "pwd=<current folder>"
//   --env=NAME   adds the line "env=<value of NAME>"
//   --utf8       adds a line of non-ASCII text
//   --crash      kills itself with a signal
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <direct.h>
#define getcwd _getcwd
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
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
            std::printf("Ol\xc3\xa1, a\xc3\xa7\xc3\xa3o \xe2\x9c\x93\n");
        } else if (argument == "--crash") {
            std::fflush(stdout);
#ifdef _WIN32
            std::abort();
#else
            std::raise(SIGKILL);
#endif
        }
    }
    std::fprintf(stderr, "fake stderr\n");
    return exitCode;
}
