// Media information, stream playlists, over-speed and ad settings.
#include "tests/emulator/emulator_fixture.h"
#include "tools/emulator/digest.h"

namespace {

TEST_F(EmulatorTest, MediaInformationOfEveryKindOfSource) {
    emulator::FileEntry movie;
    ASSERT_EQ(service.put_file(uk, "0", "/m/movie.mp4", "frames", &movie), 0);
    ASSERT_EQ(service.put_file("1002", "2001", "/team/talk.mp3", "sound"), 0);
    ASSERT_EQ(service.put_file("1002", "0", "/shared/clip.mkv", "clip"), 0);
    put("/m/readme.txt", "text");
    admin("POST", "fixture", {{"key", "media/" + movie.md5}, {"value", {{"duration", "125"}, {"resolution", "width:1920,height:1080"}}}});
    admin("POST", "fixture", {{"key", "message/m1"}, {"value", {{"uk", "1002"}, {"path", "/shared/clip.mkv"}}}});
    admin("POST", "fixture", {{"key", "share/s1"}, {"value", {{"uk", "1002"}, {"path", "/shared"}}}});
    const std::string enc = kernel_encode("/m/movie.mp4");

    auto own = get("api/mediainfo?app_id=318604&type=M3U8_AUTO_720&path=" + enc + "&ehps=0&deviceid=d1");
    ASSERT_EQ(own["errno"], 0) << own.dump();
    EXPECT_TRUE(own["request_id"].is_number());
    EXPECT_EQ(own["info"]["resolution"], "width:1920,height:1080");
    EXPECT_EQ(own["info"]["duration"], "125");
    EXPECT_EQ(own["info"]["size"], "6");
    EXPECT_EQ(own["info"]["adTime"], 0);
    EXPECT_EQ(client.get(own["info"]["dlink"].get<std::string>()).body, "frames");

    auto ent = get("mid_enterprise_v2/api/mediainfo?app_id=47120896&type=M3U8_AUTO_480&path=" + kernel_encode("/team/talk.mp3") + "&ehps=0&cid=2001");
    EXPECT_EQ(ent["errno"], 0);
    EXPECT_EQ(client.get(ent["info"]["dlink"].get<std::string>()).body, "sound");
    auto space = get("api/ostp/file/mediainfo?app_id=702913358&type=M3U8_AUTO_480&path=" + kernel_encode("/team/talk.mp3") +
                     "&ehps=0&sharedSpaceId=2001");
    EXPECT_EQ(space["errno"], 0) << "a shared space is named by its own key";

    auto message = get("mbox/msg/shareinfo?app_id=318604&logid=x&msg_id=m1");
    ASSERT_EQ(message["errno"], 0) << message.dump();
    std::string enciphered;
    ASSERT_TRUE(emulator::base64_decode(message["records"][0]["dlink"].get<std::string>(), enciphered));
    std::string link = emulator::rc4("A04C93E8B5D1F26E7C38A9B0E45D16C2", enciphered);
    EXPECT_EQ(client.get(link).body, "clip") << "the message link deciphers with the client's key";

    auto share = get("share/mediainfo?app_id=318604&logid=x&shareid=s1&path=" + kernel_encode("/clip.mkv"));
    EXPECT_EQ(share["errno"], 0);
    EXPECT_TRUE(share.contains("adTime")) << "share-link ad keys stand at the top level";

    struct Case {
        const char* name;
        std::string target;
        int error;
    } cases[] = {
        {"no type", "api/mediainfo?app_id=318604&path=" + enc, 2},
        {"missing file", "api/mediainfo?app_id=318604&type=M3U8_AUTO_720&path=" + kernel_encode("/m/none.mp4"), -9},
        {"not media", "api/mediainfo?app_id=318604&type=M3U8_AUTO_720&path=" + kernel_encode("/m/readme.txt"), 31304},
        {"unknown message", "mbox/msg/shareinfo?app_id=318604&msg_id=none", -9},
        {"message form without a message", "mbox/msg/shareinfo?app_id=318604", 2},
        {"share form without a share", "share/mediainfo?app_id=318604", 2},
        {"shared space one is not in", "api/ostp/file/mediainfo?app_id=702913358&type=T&path=" + enc + "&sharedSpaceId=77", 31045},
        {"enterprise space one is not in", "mid_enterprise_v2/api/mediainfo?app_id=47120896&type=T&path=" + enc + "&cid=77", 31045},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(c.target)["errno"], c.error);
    }
}

TEST_F(EmulatorTest, AnAdPlaysFirstUntilItsTokenComesBack) {
    put("/m/movie.mp4", "frames");
    admin("POST", "fixture", {{"key", "ad/1001"}, {"value", {{"errno", 133}, {"adTime", 15}, {"adToken", "tok/1"}, {"ltime", 5}}}});
    const std::string target = "api/mediainfo?app_id=318604&type=M3U8_AUTO_720&path=" + kernel_encode("/m/movie.mp4");
    auto first = get(target);
    EXPECT_EQ(first["errno"], 133);
    EXPECT_EQ(first["info"]["adTime"], 15);
    EXPECT_EQ(first["info"]["adToken"], "tok/1");
    auto after = get(target + "&adToken=" + kernel_encode("tok/1"));
    EXPECT_EQ(after["errno"], 0);
    EXPECT_EQ(after["info"]["adTime"], 0);
}

TEST_F(EmulatorTest, StreamsArePlaylistsOfTheFileOrItsPreviewPictures) {
    emulator::FileEntry movie;
    ASSERT_EQ(service.put_file(uk, "0", "/m/movie.mp4", "frames", &movie), 0);
    admin("POST", "fixture", {{"key", "media/" + movie.md5}, {"value", {{"duration", "40"}}}});
    const std::string enc = kernel_encode("/m/movie.mp4");
    auto play = client.get(url("api/streaming?app_id=318604&type=M3U8_AUTO_720&path=" + enc + "&ehps=0&isplayer=1&check_blue=1"));
    EXPECT_EQ(play.status, 200);
    EXPECT_EQ(play.headers["content-type"], "application/vnd.apple.mpegurl");
    ASSERT_EQ(play.body.rfind("#EXTM3U\n", 0), 0u) << play.body;
    EXPECT_NE(play.body.find("#EXTINF:40.000,"), std::string::npos);
    EXPECT_NE(play.body.find("#EXT-X-ENDLIST"), std::string::npos);
    std::string segment = play.body.substr(play.body.find("https://"));
    EXPECT_EQ(client.get(segment.substr(0, segment.find('\n'))).body, "frames");

    auto previews = client.post(url("api/streaming?app_id=318604&type=M3U8_THUMB_JPEG_160&ehps=0&isplayer=1&check_blue=1&"), "path=" + enc);
    std::size_t pictures = 0;
    for (std::size_t at = 0; (at = previews.body.find("zdx/thumbnail", at)) != std::string::npos; ++at) ++pictures;
    EXPECT_EQ(pictures, 4u) << previews.body;

    auto missing = client.get(url("api/streaming?app_id=318604&path=" + enc));
    EXPECT_EQ(nlohmann::json::parse(missing.body)["errno"], 2) << "no type";
    auto msg = client.get(url("mbox/msg/streaming?app_id=318604&stream_type=M3U8_AUTO_480&ehps=0&esl=1&msg_id=none"));
    EXPECT_EQ(nlohmann::json::parse(msg.body)["errno"], -9);
}

TEST_F(EmulatorTest, OverSpeedAndAdSettings) {
    admin("POST", "fixture", {{"key", "overspeed/abc"}, {"value", {{"overcount", 2}, {"isplay", 0}, {"sign", "s"}}}});
    auto info = get("api/account/getvideooverspeed?app_id=318604&fmd5=abc&sourcetype=0&ehps=0");
    EXPECT_EQ(info["errno"], 0);
    EXPECT_TRUE(info.contains("request_id"));
    EXPECT_EQ(info["data"]["overcount"], 2);
    EXPECT_EQ(get("api/account/getvideooverspeed?app_id=318604&fmd5=other")["data"]["isplay"], 1);
    EXPECT_EQ(get("api/account/getvideooverspeed?app_id=318604&fmd5=")["errno"], 2);
    EXPECT_EQ(get("api/account/reportvideooverspeed?app_id=318604&fmd5=abc&fsid=5&path=" + kernel_encode("/a b"))["errno"], 0);
    EXPECT_EQ(get("api/account/reportvideooverspeed?app_id=318604")["errno"], 2);
    auto reports = admin("GET", "records?kind=overspeed_reports")["records"];
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["path"], "/a b");
    auto ads = get("buy/ad/get?pathname=" + kernel_encode("/8001/videoPatchMac"));
    EXPECT_EQ(ads["errno"], 0);
    EXPECT_EQ(ads["data"]["pathname"], "/8001/videoPatchMac");
    EXPECT_EQ(get("buy/ad/get?pathname=")["errno"], 2);
}

}  // namespace
