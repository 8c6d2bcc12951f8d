#include "base/platform/browser_extension.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/browser_backend.h"
#include "base/platform/product_identifiers.h"
#include "base/platform/xdg_browser_backend.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

using namespace base::platform;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    void set(const std::string& name, const char* value) {
        if (_saved.count(name) == 0) {
            const char* old = std::getenv(name.c_str());
            _saved[name] = old == nullptr ? std::unique_ptr<std::string>() : std::make_unique<std::string>(old);
        }
        if (value == nullptr) {
            ::unsetenv(name.c_str());
        } else {
            ::setenv(name.c_str(), value, 1);
        }
    }
    ~ScopedEnv() {
        for (auto& [name, value] : _saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::unique_ptr<std::string>> _saved;
};

class RecordingBrowsers : public BrowserBackend {
public:
    std::string find_application(const std::string& id) override {
        asked.push_back(id);
        const auto it = installed.find(id);
        return it == installed.end() ? std::string() : it->second;
    }
    bool open_application(const std::string& application) override {
        opened.push_back(application);
        return true;
    }
    std::map<std::string, std::string> installed;
    std::vector<std::string> asked;
    std::vector<std::string> opened;
};

TEST(Browser, OnlyChromeKindOpensChromeElseChromium) {
    struct Case {
        const char* rule;
        EBrowserType type;
        std::map<std::string, std::string> installed;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases = {
        {"Chrome first", kBrowserTypeChrome, {{"google-chrome", "/c"}, {"chromium", "/m"}}, {"/c"}},
        {"Chromium when Chrome is missing", kBrowserTypeChrome, {{"chromium", "/m"}}, {"/m"}},
        {"nothing installed", kBrowserTypeChrome, {}, {}},
        {"kind 0 opens nothing", kBrowserTypeNone, {{"google-chrome", "/c"}}, {}},
        {"kind 2 opens nothing", kBrowserTypeOther, {{"google-chrome", "/c"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        auto browsers = std::make_shared<RecordingBrowsers>();
        browsers->installed = c.installed;
        set_browser_backend(browsers);
        open_browser(c.type);
        EXPECT_EQ(browsers->opened, c.opened);
    }
    set_browser_backend(nullptr);
}

TEST(Browser, DesktopEntryIsFoundAndStartedWithoutArguments) {
    testkit::Sandbox box;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", (box.path() + "/home-data").c_str());
    env.set("XDG_DATA_DIRS", (box.path() + "/empty:" + box.path() + "/system").c_str());
    const std::string marker = box.file("started");
    const std::string script = box.write("bin/fake-chromium", "#!/bin/sh\necho \"$#:$*\" > '" + marker + "'\n");
    ::chmod(script.c_str(), 0755);
    box.write("system/applications/chromium.desktop",
              "[Desktop Entry]\nType=Application\nName=Chromium\nExec=" + script + " --new-window %U\n");
    XdgBrowserBackend backend;
    EXPECT_EQ(backend.find_application("google-chrome"), "");
    EXPECT_EQ(backend.find_application("../system/applications/chromium"), "") << "an id is not a path";
    const std::string entry = backend.find_application("chromium");
    EXPECT_EQ(entry, box.path() + "/system/applications/chromium.desktop");

    set_browser_backend(nullptr);
    open_browser(kBrowserTypeChrome);
    ASSERT_TRUE(testkit::wait_until([&] { return testkit::read_file(marker).size() > 0; }));
    EXPECT_EQ(testkit::read_file(marker), "1:--new-window\n") << "no empty address is passed";
}

class ExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", (box.path() + "/home/").c_str());  // the trailing slash is dropped
        env.set("XDG_CONFIG_HOME", nullptr);
        resources = box.path() + "/Resources/";
        box.write(std::string("Resources/") + kBrowserExtensionId + ".json", "{\"external_crx\":\"new\"}");
        box.write("Resources/cumbrel-chrome-ext.crx", "Cr24 new");
    }
    EBrowserExtensionStatus status(EBrowserType type) {
        EBrowserExtensionStatus out = kExtensionInstalled;
        get_extension_status(type, out);
        return out;
    }
    testkit::Sandbox box;
    ScopedEnv env;
    std::string resources;
};

TEST_F(ExtensionTest, StatusFollowsProfileAndDescriptionFile) {
    const std::string folder = box.path() + "/home/.config/chromium/External Extensions";
    EXPECT_EQ(browser_external_extension_dir(), folder);
    EXPECT_EQ(status(kBrowserTypeChrome), kExtensionNoBrowser) << "no profile folder yet";
    box.write("home/.config/chromium/Local State", "{}");
    EXPECT_EQ(status(kBrowserTypeChrome), kExtensionNotInstalled);
    EXPECT_EQ(status(kBrowserTypeNone), kExtensionNotInstalled) << "every kind but 2 is Chrome";
    EXPECT_EQ(status(kBrowserTypeOther), kExtensionNoBrowser);
    box.write(std::string("home/.config/chromium/External Extensions/") + kBrowserExtensionId + ".json", "{}");
    EXPECT_EQ(status(kBrowserTypeChrome), kExtensionInstalled);

    env.set("XDG_CONFIG_HOME", (box.path() + "/config").c_str());
    EXPECT_EQ(browser_profile_dir(), box.path() + "/config/chromium");
    EXPECT_EQ(status(kBrowserTypeChrome), kExtensionNoBrowser);
}

TEST_F(ExtensionTest, InstallCreatesTheFoldersAndReplacesBothFiles) {
    const std::string folder = browser_external_extension_dir();
    const std::string description = folder + "/" + kBrowserExtensionId + ".json";
    box.write(std::string("home/.config/chromium/External Extensions/cumbrel-chrome-ext.crx"), "old package");
    EXPECT_FALSE(install_browser_extension(kBrowserTypeOther, resources));
    EXPECT_EQ(testkit::read_file(folder + "/cumbrel-chrome-ext.crx"), "old package");

    ASSERT_TRUE(install_browser_extension(kBrowserTypeChrome, resources));
    EXPECT_EQ(testkit::read_file(description), "{\"external_crx\":\"new\"}");
    EXPECT_EQ(testkit::read_file(folder + "/cumbrel-chrome-ext.crx"), "Cr24 new");
    EXPECT_EQ(status(kBrowserTypeChrome), kExtensionInstalled);

    // A missing package fails after the description went in.
    std::remove((resources + "cumbrel-chrome-ext.crx").c_str());
    EXPECT_FALSE(install_browser_extension(kBrowserTypeChrome, resources));
    // Without any home folder there is nowhere to install.
    env.set("HOME", nullptr);
    EXPECT_EQ(browser_profile_dir(), "");
    EXPECT_FALSE(install_browser_extension(kBrowserTypeChrome, resources));
    EXPECT_EQ(status(kBrowserTypeChrome), kExtensionNoBrowser);
}

}  // namespace
