// A stand-in game for the playtime tracker's tests. It prints its arguments and working folder,
// then behaves as the environment variable PAVLORA_FAKE_GAME says, a list of words separated by
// ";":
//   out=TEXT       writes TEXT and a line feed to standard output
//   err=TEXT       writes TEXT and a line feed to standard error
//   child          starts a copy of itself that only sleeps (a process the game started)
//   pidfile=PATH   writes the pids (its own, then its child's) to PATH
//   ignore-term    ignores the polite request to end (SIGTERM)
//   sleep=MS       sleeps MS milliseconds before ending
//   exit=N         ends with exit code N
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--sleeping-child") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        std::printf("arg=%s\n", argv[i]);
    char folder[4096] = {};
#ifdef _WIN32
    if (_getcwd(folder, sizeof folder))
#else
    if (getcwd(folder, sizeof folder))
#endif
        std::printf("pwd=%s\n", folder);
    std::fflush(stdout);

    const char* behaviour = std::getenv("PAVLORA_FAKE_GAME");
    std::stringstream words(behaviour ? behaviour : "");
    std::string word;
    int exitCode = 0;
    long child = 0;
    while (std::getline(words, word, ';')) {
        if (word.rfind("out=", 0) == 0) {
            std::printf("%s\n", word.c_str() + 4);
            std::fflush(stdout);
        } else if (word.rfind("err=", 0) == 0) {
            std::fprintf(stderr, "%s\n", word.c_str() + 4);
            std::fflush(stderr);
        } else if (word == "child") {
#ifdef _WIN32
            const intptr_t handle = _spawnl(_P_NOWAIT, argv[0], argv[0], "--sleeping-child", nullptr);
            child = handle == -1 ? 0 : static_cast<long>(GetProcessId(reinterpret_cast<HANDLE>(handle)));
#else
            child = fork();
            if (child == 0) {
                execl("/proc/self/exe", argv[0], "--sleeping-child", static_cast<char*>(nullptr));
                _exit(127);
            }
#endif
        } else if (word.rfind("pidfile=", 0) == 0) {
#ifdef _WIN32
            std::ofstream(word.substr(8)) << GetCurrentProcessId() << '\n' << child << '\n';
#else
            std::ofstream(word.substr(8)) << getpid() << '\n' << child << '\n';
#endif
        } else if (word == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (word.rfind("sleep=", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(word.c_str() + 6)));
        } else if (word.rfind("exit=", 0) == 0) {
            exitCode = std::atoi(word.c_str() + 5);
        }
    }
    return exitCode;
}
