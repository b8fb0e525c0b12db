// Entry point of the tarvex program. Until the application core is wired in,
// the program only reports its version and usage.

#include <cstdio>
#include <cstring>

namespace {

void PrintUsage(const char* program) {
    std::printf(
        "Usage: %s [options]\n"
        "\n"
        "Tarvex optical motion capture.\n"
        "\n"
        "Options:\n"
        "  --help      show this text and exit\n"
        "  --version   show the version and exit\n",
        program);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tarvex %s\n", TARVEX_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(argv[0]);
            return 0;
        }
        std::fprintf(stderr, "tarvex: unknown option '%s'\n", argv[i]);
        PrintUsage(argv[0]);
        return 2;
    }
    PrintUsage(argv[0]);
    return 0;
}
