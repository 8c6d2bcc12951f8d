#include <gtest/gtest.h>

#include <string>

#include "tools/testkit/exported_symbols.h"

namespace {

// The facade is the library's whole offer: no inner class and no template instance of the
// C++ runtime may leave it.
TEST(TallicLibrary, ExportsOnlyTheFacade) {
    const auto symbols = testkit::exported_symbols(std::string(CUMBREL_LIB_DIR) + "/libtallic.so");
    ASSERT_FALSE(symbols.empty()) << "nm found nothing: is binutils installed?";
    bool instance = false;
    for (const std::string& symbol : symbols) {
        SCOPED_TRACE(symbol);
        EXPECT_EQ(symbol.rfind("log_statistics::LogStatisticsFacade::", 0), 0u);
        instance = instance || symbol == "log_statistics::LogStatisticsFacade::instance()";
    }
    EXPECT_TRUE(instance);
}

}  // namespace
