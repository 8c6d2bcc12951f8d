// The plugin system in a whole kernel session: the test host loads the bundle's kernel with
// libqlm beside it, signs in against the service emulator and asks for OCR and offline
// bundles through the flat interface.
#include <cairo.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/setting/settings_envelope.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"

namespace {

std::string build_dir() { return std::getenv("CUMBREL_BUILD_DIR"); }
std::string contents() { return build_dir() + "/TolmeraCumbrel.app/Contents"; }

void render_png(const std::string& path, const std::string& text) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 900, 160);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 56);
    cairo_move_to(cr, 30, 100);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

TEST(PluginSession, OcrAndOfflineBundlesAnswerThroughTheKernel) {
    testkit::Sandbox box;
    emulator::ServiceEmulator service;
    service.start();
    std::string sealed;
    ASSERT_TRUE(base::setting::SettingsEnvelope::seal("[application]\nis_log_callback=true\n",
                                                      base::setting::SettingFamily::kDebug, sealed));
    box.write("data/TolmeraCumbrel/DebugSet.db", sealed);
    const std::string config =
        box.write("config.json", R"({"channel":"t","ua":"testhost","app_version":"1.3.6.45","devuid":"d1"})");
    const std::string login = box.write("login.json", service.users().by_uk("1001")->login_json().dump());
    render_png(box.file("one.png"), "QUICK BROWN FOX");
    render_png(box.file("two.png"), "LAZY DOG 2024");
    // A bundle type of this process, so parallel runs never share the folder.
    const int type = 100000 + static_cast<int>(::getpid() % 100000);
    const std::string bundle = contents() + "/Resources/offline_bundle/" + std::to_string(type);
    std::filesystem::create_directories(bundle);

    const std::string log = box.file("host.log");
    testkit::ChildProcess host({build_dir() + "/tools/testhost/testhost", contents() + "/Frameworks/libquayforge.so",
                                "--config", config, "--login", login, "--ocr", box.file("one.png"), "--ocr",
                                box.file("two.png"), "--offline-bundle", std::to_string(type), "--offline-bundle",
                                std::to_string(type + 1), "--flush-log", "--wait-ms", "30000"},
                               log,
                               {{"XDG_DATA_HOME", box.file("data")}, {"KALLUN_AGENT_LOG_FILE", box.file("kallun.log")}});
    const int status = host.wait_exit(std::chrono::seconds(90));
    std::filesystem::remove_all(bundle);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(status, 0) << "host log " << log;

    const auto results = lines_with(lines, "RESULT ocr ");
    ASSERT_EQ(results.size(), 2u);
    const auto answers = lines_with(lines, "OCR ");
    ASSERT_EQ(answers.size(), 2u);
    std::string all;
    for (const auto& answer : answers) {
        std::istringstream fields(answer);
        std::string tag, cookie, error;
        fields >> tag >> cookie >> error;
        EXPECT_EQ(error, "0");
        std::string json;
        std::getline(fields, json);
        const auto tree = nlohmann::json::parse(json);
        ASSERT_TRUE(tree["ocr_result"].is_array()) << json;
        all += tree["ocr_result"][0]["text"].get<std::string>() + "|";
    }
    EXPECT_NE(all.find("QUICK BROWN FOX"), std::string::npos) << all;
    EXPECT_NE(all.find("LAZY DOG 2024"), std::string::npos) << all;

    EXPECT_EQ(lines_with(lines, "BUNDLE " + std::to_string(type) + " " + bundle).size(), 1u);
    EXPECT_EQ(lines_with(lines, "BUNDLE " + std::to_string(type + 1) + " - 0").size(), 1u);
    // Signed in with the token of the shipped defaults: the OCR answers above come only after the
    // plugin system's login (its log line may still be on its way when the host ends, so the
    // answers are the proof); the token itself is never logged.
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    EXPECT_EQ(text.find("e3b1d7a04c5f2e68"), std::string::npos) << "the token is never logged";
    for (const auto& line : lines_with(lines, "LOG ")) {
        EXPECT_EQ(line.find("QUICK"), std::string::npos) << "recognised text only in the host's answer";
        EXPECT_EQ(line.find("one.png"), std::string::npos) << "no image path in the log";
    }
}

}  // namespace
