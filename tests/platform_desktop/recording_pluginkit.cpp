// Stands in for the system's pluginkit tool: appends its arguments, one line per run, to the
// file named by CUMBREL_PLUGINKIT_RECORD, and exits 0.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* record = std::getenv("CUMBREL_PLUGINKIT_RECORD");
    if (record == nullptr) {
        return 2;
    }
    FILE* out = std::fopen(record, "a");
    if (out == nullptr) {
        return 3;
    }
    for (int i = 1; i < argc; ++i) {
        std::fprintf(out, i == 1 ? "%s" : " %s", argv[i]);
    }
    std::fputc('\n', out);
    std::fclose(out);
    return 0;
}
