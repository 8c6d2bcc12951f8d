#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Every symbol the library defines for others, as binutils' nm lists them (demangled).
std::string exported(const std::string& library) {
    const std::string cmd = "nm -D --defined-only -C '" + library + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe.get())) {
        out += buf;
    }
    return out;
}

TEST(TallicLibrary, ExportsOnlyTheFacade) {
    const std::string lib = std::string(CUMBREL_LIB_DIR) + "/libtallic.so";
    const std::string symbols = exported(lib);
    ASSERT_NE(symbols.find("log_statistics::LogStatisticsFacade::instance()"), std::string::npos)
        << symbols;
    for (const char* inner : {"QtLogTaskMgr", "QtLogStatistics", "LogHttpClient", "LogRc4",
                              "LogXmlCodec", "LogFileStore"}) {
        SCOPED_TRACE(inner);
        EXPECT_EQ(symbols.find(inner), std::string::npos);
    }
}

}  // namespace
