// Stands in for the tool's installer in tests and the demo: it records the
// arguments it was started with, one per line, and ends.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* env = std::getenv("DRAVENLY_INSTALLER_RECORD");
    const std::string path = env && *env ? env : std::string(argv[0]) + ".args";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
}
