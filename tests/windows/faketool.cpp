// A stand-in for a Windows tool (taskkill.exe, tasklist.exe, powershell.exe: this one program built
// under each name) that the real command runner finds first on PATH. It appends one line to the
// file PAVLORA_FAKE_TOOL_LOG: its own name and then each argument as it received them, separated by
// "|"; prints PAVLORA_FAKE_<NAME>_OUTPUT on standard output and ends with PAVLORA_FAKE_<NAME>_EXIT
// (0 when unset), where NAME is its name in capitals (TASKKILL, TASKLIST, POWERSHELL).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::string name = argv[0];
    const std::string::size_type slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    std::string upper;
    for (const char c : name)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    std::string line = name;
    for (int i = 1; i < argc; ++i)
        line += std::string("|") + argv[i];
    if (const char* log = std::getenv("PAVLORA_FAKE_TOOL_LOG")) {
        if (std::FILE* file = std::fopen(log, "ab")) {
            std::fprintf(file, "%s\n", line.c_str());
            std::fclose(file);
        }
    }
    if (const char* output = std::getenv(("PAVLORA_FAKE_" + upper + "_OUTPUT").c_str()))
        std::printf("%s\n", output);
    const char* code = std::getenv(("PAVLORA_FAKE_" + upper + "_EXIT").c_str());
    return code ? std::atoi(code) : 0;
}
