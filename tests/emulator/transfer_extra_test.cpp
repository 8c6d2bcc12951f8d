// Share download listings, the peer-assisted file id, torrent detection and thumbnails.
#include "tests/emulator/emulator_fixture.h"
#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"

namespace {

class ShareDownloadTest : public EmulatorTest {
protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        ASSERT_EQ(service.put_file("1002", "0", "/pub/one.txt", "first"), 0);
        ASSERT_EQ(service.put_file("1002", "0", "/pub/sub/two.txt", "second"), 0);
        ASSERT_EQ(service.put_file("1002", "0", "/private.txt", "secret"), 0);
        admin("POST", "fixture", {{"key", "share/" + context}, {"value", {{"uk", "1002"}, {"path", "/pub"}}}});
    }
    // The signed query the kernel appends after the common query.
    nlohmann::json list(const std::string& body, const std::string& paging, std::int64_t shift = 0, bool good_sign = true) {
        std::string ts = std::to_string(emulator::now_seconds() + shift);
        std::string sign = emulator::hmac_sha1_hex(emulator::kDefaultShareDownloadKey, body + "_" + devuid + "_" + ts);
        if (!good_sign) sign[0] = sign[0] == 'a' ? 'b' : 'a';
        auto r = client.post(url("api/sharedownload?" + paging) + "&timestamp=" + ts + "&sign=" + sign + "&logid=x", body,
                             "text/plain");
        return nlohmann::json::parse(r.body, nullptr, false);
    }
    std::string context = "{\"sekey\":\"k1\"}";
};

TEST_F(ShareDownloadTest, ListsAShareAndItsSubfoldersForDownload) {
    auto page = list(context, "start=0&limit=10");
    ASSERT_EQ(page["errno"], 0) << page.dump();
    ASSERT_EQ(page["list"].size(), 2u);
    const auto& file = page["list"][0];
    const auto& folder = page["list"][1];
    EXPECT_EQ(file["path"], "/one.txt");
    EXPECT_EQ(file["md5"], emulator::md5_hex("first"));
    EXPECT_EQ(client.get(file["dlink"].get<std::string>()).body, "first") << "another account downloads it";
    EXPECT_EQ(folder["isenum"], 1);
    auto sub = list(folder["context"].get<std::string>(), "start=0&limit=10");
    ASSERT_EQ(sub["list"].size(), 1u);
    EXPECT_EQ(sub["list"][0]["path"], "/sub/two.txt");
    EXPECT_EQ(client.get(sub["list"][0]["dlink"].get<std::string>()).body, "second");
    EXPECT_EQ(list(context, "start=1&limit=1")["list"].size(), 1u);
    EXPECT_EQ(list(context, "")["list"].size(), 2u) << "unpaged";
    auto escape = client.get(service.root() + "rest/2.0/zdx/file?method=download&path=" + kernel_encode("/../private.txt") +
                             "&shareid=" + testkit::url_encode(context));
    EXPECT_EQ(escape.status, 404) << "a share link never leaves its folder";
}

TEST_F(ShareDownloadTest, RefusesBadSignaturesStaleTimesAndUnknownShares) {
    auto stale = list(context, "", -3600);
    EXPECT_EQ(stale["errno"], 112);
    EXPECT_TRUE(stale["server_time"].is_number());
    EXPECT_EQ(list(context, "", 0, false)["errno"], 2);
    EXPECT_EQ(list("{\"sekey\":\"nope\"}", "")["errno"], -9);
    EXPECT_EQ(list("{\"share\":\"" + std::string("{\\\"sekey\\\":\\\"k1\\\"}") + "\",\"dir\":\"/../..\"}", "")["errno"], -9);
    auto unsigned_call = client.post(url("api/sharedownload?"), context, "text/plain");
    EXPECT_EQ(nlohmann::json::parse(unsigned_call.body)["errno"], 2);
}

TEST_F(EmulatorTest, FileIdAndTorrentDetectionAnswerTheirClients) {
    put("/v/movie.mkv", "movie bytes");
    put("/v/copy.mkv", "movie bytes");
    auto fgid = [&](const std::string& path) {
        auto r = client.get(service.root() + "cms/fgid?method=query&path=" + kernel_encode(path) + "&version=&cr_cnt=0");
        return std::make_pair(r.status, nlohmann::json::parse(r.body, nullptr, false));
    };
    auto [status, one] = fgid("/v/movie.mkv");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(one["error_code"], 0);
    EXPECT_EQ(one["fgid"], fgid("/v/copy.mkv").second["fgid"]) << "one content, one id";
    EXPECT_EQ(fgid("/v/none.mkv").second["error_code"], 31066);
    EXPECT_EQ(fgid("").second["error_code"], 2);

    admin("POST", "fixture", {{"key", "torrent/abc"}, {"value", {{"status", 2}}}});
    const std::string detect = "rest/2.0/services/cloud_dl?method=gprogress&app_id=318604";
    auto refused = client.post(url(detect) + "&logid=1&btih=abc", "select_idx=[1,3]");
    EXPECT_EQ(nlohmann::json::parse(refused.body)["data"]["status"], 2);
    auto passed = client.post(url(detect) + "&btih=def", "select_idx=[]");
    EXPECT_EQ(nlohmann::json::parse(passed.body)["data"]["status"], 1);
    EXPECT_EQ(nlohmann::json::parse(client.post(url(detect), "select_idx=[]").body)["errno"], 2) << "no btih";
    EXPECT_EQ(nlohmann::json::parse(client.post(url(detect) + "&btih=x", "select_idx=[a]").body)["errno"], 2);
}

TEST_F(EmulatorTest, ThumbnailsOfPicturesAndVideos) {
    const std::string png = "\x89PNG\r\n\x1a\n-not-really-an-image";
    put("/p/pic.png", png);
    put("/p/clip.mp4", "video");
    put("/p/notes.txt", "text");
    auto thumb = [&](const std::string& path, const std::string& size = "&quality=80&height=90&width=160") {
        return client.get(url("rest/2.0/zdx/thumbnail?app_id=318604&method=generate&ec=1&path=" + kernel_encode(path) + size));
    };
    auto pic = thumb("/p/pic.png");
    EXPECT_EQ(pic.status, 200);
    EXPECT_EQ(pic.body, png);
    auto video = thumb("/p/clip.mp4");
    EXPECT_EQ(video.headers["content-type"], "image/jpeg");
    EXPECT_EQ(video.body.substr(0, 2), "\xFF\xD8");
    struct Case {
        const char* name;
        std::string path, size;
        long status;
        int error;
    } cases[] = {
        {"missing file", "/p/none.png", "&quality=80&height=90&width=160", 404, 31066},
        {"not a picture", "/p/notes.txt", "&quality=80&height=90&width=160", 400, 31314},
        {"zero width", "/p/pic.png", "&quality=80&height=90&width=0", 400, 2},
        {"quality above 100", "/p/pic.png", "&quality=101&height=90&width=160", 400, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = thumb(c.path, c.size);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false)["error_code"], c.error);
    }
}

}  // namespace
