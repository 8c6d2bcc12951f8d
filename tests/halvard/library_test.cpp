// The shipped libhalvard.so itself: its exported symbols, its configuration file beside
// it, where it looks for the CA bundle, and what it does without a configuration.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/halvard/halvard_fixture.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace halvard_test {
namespace {

namespace fs = std::filesystem;

std::string built_library() {
    return HALVARD_LIBRARY_FILE;
}

// The six exports of one loaded copy of the library.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& path) : _handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!_handle) throw std::runtime_error(dlerror());
        init = reinterpret_cast<int (*)()>(dlsym(_handle, "halvard_init"));
        uninit = reinterpret_cast<int (*)()>(dlsym(_handle, "halvard_uninit"));
        encrypt_cookie = reinterpret_cast<char* (*)(const char*)>(dlsym(_handle, "halvard_encrypt_cookie"));
        encrypt_uri = reinterpret_cast<char* (*)(const char*, const char*)>(dlsym(_handle, "halvard_encrypt_uri"));
        version = reinterpret_cast<const char* (*)()>(dlsym(_handle, "halvard_version"));
        free_text = reinterpret_cast<void (*)(char*)>(dlsym(_handle, "halvard_free"));
        if (!init || !uninit || !encrypt_cookie || !encrypt_uri || !version || !free_text) {
            throw std::runtime_error("an export is missing");
        }
    }
    ~LoadedLibrary() {
        uninit();
        dlclose(_handle);
    }
    std::string cookie(const char* text) {
        char* out = encrypt_cookie(text);
        std::string copy = out ? out : "";
        free_text(out);
        return copy;
    }

    int (*init)() = nullptr;
    int (*uninit)() = nullptr;
    char* (*encrypt_cookie)(const char*) = nullptr;
    char* (*encrypt_uri)(const char*, const char*) = nullptr;
    const char* (*version)() = nullptr;
    void (*free_text)(char*) = nullptr;

private:
    void* _handle;
};

TEST(HalvardLibrary, ExportsExactlyTheSixFunctions) {
    const std::string nm = testkit::find_program("nm");
    if (nm.empty()) TESTKIT_PEER_MISSING() << "nm not installed";
    testkit::Sandbox sandbox("halvard_nm");
    const std::string log = sandbox.file("symbols.txt");
    testkit::ChildProcess child({nm, "-D", "--defined-only", built_library()}, log);
    ASSERT_EQ(child.wait_exit(), 0);
    std::set<std::string> names;
    std::istringstream lines(testkit::read_file(log));
    for (std::string line; std::getline(lines, line);) {
        names.insert(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(names, (std::set<std::string>{"halvard_init", "halvard_uninit", "halvard_encrypt_cookie",
                                            "halvard_encrypt_uri", "halvard_version", "halvard_free"}));
}

class HalvardShipped : public HalvardFixture {};

TEST_F(HalvardShipped, ShippedConfigurationHoldsTheFallbackMaterial) {
    // No init: the shipped endpoint is not ours to reach.
    LoadedLibrary library(built_library());
    EXPECT_STREQ(library.version(), "0.1.5");
    const std::string cookie = library.cookie("TMUSS=shipped");
    EXPECT_EQ(service.decrypt(cookie), "TMUSS=shipped");
    EXPECT_FALSE(service.issued_ticket(cookie));
}

struct LayoutCase {
    const char* name;
    const char* library_folder;  // below the sandbox
    const char* ca_folder;       // where cacert.pem is put, below the sandbox
    bool exchange_succeeds;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class HalvardLayout : public HalvardFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(HalvardLayout, CaBundleIsFoundBesideTheLibraryNeverInTheWorkingFolder) {
    const LayoutCase& c = GetParam();
    const std::string folder = sandbox.file(c.library_folder);
    fs::create_directories(folder);
    fs::create_directories(sandbox.file("work"));
    fs::copy_file(built_library(), folder + "/libhalvard.so");
    sandbox.write(std::string(c.library_folder) + "/halvard.json", config_text("cacert.pem"));
    sandbox.write(std::string(c.ca_folder) + "/cacert.pem", testkit::read_file(server.certificates().ca_cert));
    ASSERT_EQ(chdir(sandbox.file("work").c_str()), 0);

    LoadedLibrary library(folder + "/libhalvard.so");
    ASSERT_EQ(library.init(), 0);
    if (c.exchange_succeeds) {
        ASSERT_TRUE(testkit::wait_until([&] { return service.issued_ticket(library.cookie("p")); },
                                        std::chrono::seconds(20)));
        EXPECT_EQ(service.decrypt(library.cookie("STOKEN=x")), "STOKEN=x");
        char* uri = library.encrypt_uri("/api/list", "STOKEN=x");
        ASSERT_NE(uri, nullptr);
        EXPECT_EQ(service.decrypt(uri), "URI_SHA1=" + sha1_hex("/api/list") + "; STOKEN=x");
        library.free_text(uri);
    } else {
        ASSERT_TRUE(testkit::wait_until([&] { return library.init() == 1; }, std::chrono::seconds(20)));
        EXPECT_EQ(service.started_requests(), 0);
    }
    EXPECT_EQ(library.uninit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HalvardLayout,
    ::testing::Values(
        LayoutCase{"bundle_frameworks_uses_resources", "App.app/Contents/Frameworks", "App.app/Contents/Resources",
                   true},
        LayoutCase{"bundle_macos_uses_resources", "App.app/Contents/MacOS", "App.app/Contents/Resources", true},
        LayoutCase{"plain_folder_uses_its_own_folder", "lib", "lib", true},
        LayoutCase{"bundle_ignores_the_working_folder", "App.app/Contents/Frameworks", "work", false},
        LayoutCase{"plain_folder_ignores_the_working_folder", "lib", "work", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadConfigCase {
    const char* name;
    const char* text;  // nullptr: no file at all
};

void PrintTo(const BadConfigCase& c, std::ostream* os) { *os << c.name; }

class HalvardBadConfig : public HalvardFixture, public ::testing::WithParamInterface<BadConfigCase> {};

TEST_P(HalvardBadConfig, EncryptionFailsWithItsErrorLine) {
    const BadConfigCase& c = GetParam();
    fs::create_directories(sandbox.file("lib"));
    fs::copy_file(built_library(), sandbox.file("lib/libhalvard.so"));
    if (c.text) sandbox.write("lib/halvard.json", c.text);

    LoadedLibrary library(sandbox.file("lib/libhalvard.so"));
    testing::internal::CaptureStderr();
    char* cookie = library.encrypt_cookie("TMUSS=b");
    char* uri = library.encrypt_uri("/x", "TMUSS=b");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cookie, nullptr);
    EXPECT_EQ(uri, nullptr);
    EXPECT_EQ(errors.rfind("[HALVARD] encrypt_cookie:144  encrypt string error: no key material", 0), 0u) << errors;
    EXPECT_NE(errors.find("\n[HALVARD] encrypt_uri:183  encrypt uri error: no key material"), std::string::npos)
        << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2);
    EXPECT_EQ(library.init(), 0);
    EXPECT_TRUE(testkit::wait_until([&] { return library.init() == 1; }));
    EXPECT_EQ(library.uninit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HalvardBadConfig,
    ::testing::Values(BadConfigCase{"missing", nullptr}, BadConfigCase{"not_json", "exkey_host=x"},
                      BadConfigCase{"short_fallback_key",
                                    R"({"exkey_host":"127.0.0.1:1","ca_file":"cacert.pem",
                                        "verification_key":"035c2b041fb65fbb179840e45ca6380158f63a13978d7ea4f9326e3c517d15069e",
                                        "fallback_aes_key":"C1D96F4A07E25B3D",
                                        "fallback_ticket":"9b0e7c1a6f3d2e58b4c7a9016d3f8e2b7a5c9d0e1f4b6a8c3e7d9f0a2b4c6e8d1a3c5e7f9b0d2f4a6c8e0b1d3f5a7c9e"})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvard_test
