// Records and enums byte for byte as the peer lays them out: encoded sizes, where chosen
// fields land, bool bits, defaults, text forms and hashing.
#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

#include "pluginsystem/solution/mojom/ai_engine_mojom.h"
#include "pluginsystem/solution/mojom/asr_mojom.h"
#include "pluginsystem/solution/mojom/p2p_mojom.h"
#include "pluginsystem/solution/mojom/video_mojom.h"

namespace {

using namespace plugin::mojom;

template <typename Record>
ipc::Message encode(const Record& record) {
    ipc::Encoder e(0, 0, 0);
    internal::Encode(e, ipc::Encoder::npos, record);
    return e.finish();
}

constexpr size_t kAt = ipc::kHeaderSizeV1;  // a record encoded alone starts after the header

TEST(RecordSize, EveryRecordHasTheEncodedSizeOfItsTable) {
    struct Case {
        const char* name;
        uint32_t encoded;
        uint32_t expected;
    };
    const Case cases[] = {
        {"CreateInfo", encode(CreateInfo()).read<uint32_t>(kAt), 96},
        {"P2pResult", encode(P2pResult()).read<uint32_t>(kAt), 48},
        {"DownloadTaskInfo", encode(DownloadTaskInfo()).read<uint32_t>(kAt), 96},
        {"RapidUploadInfo", encode(RapidUploadInfo()).read<uint32_t>(kAt), 32},
        {"tessik_init_param", encode(tessik_init_param()).read<uint32_t>(kAt), 32},
        {"tessik_file_info", encode(tessik_file_info()).read<uint32_t>(kAt), 48},
        {"tessik_torrent_info", encode(tessik_torrent_info()).read<uint32_t>(kAt), 120},
        {"MediaMessage", encode(MediaMessage()).read<uint32_t>(kAt), 48},
        {"TVpSoundsEffect", encode(TVpSoundsEffect()).read<uint32_t>(kAt), 32},
        {"Point", encode(Point()).read<uint32_t>(kAt), 16},
        {"Box", encode(Box()).read<uint32_t>(kAt), 40},
        {"OcrResult", encode(OcrResult()).read<uint32_t>(kAt), 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.encoded);
    }
}

// Fields the packing moves away from their declaration order, read back at the table's
// offsets from the encoded bytes.
TEST(RecordLayout, FieldsSitAtTheirTableOffsets) {
    DownloadTaskInfo info;
    info.api_code = ErrorCodeEnum::Api_Error_Not_Running;
    info.rate_part1 = static_cast<int32_t>(4294967297LL);  // the engine's 64-bit rate, low half
    info.p2p_code = 52;
    info.reserved_flag1 = info.reserved_flag2 = true;
    info.speedup_state1 = 76;
    info.speedup_state2 = 88;
    info.basic_speed = -80;
    const ipc::Message m = encode(info);
    EXPECT_EQ(-4, m.read<int32_t>(kAt + 8));
    EXPECT_EQ(1, m.read<int32_t>(kAt + 20));
    EXPECT_EQ(52, m.read<int32_t>(kAt + 52));
    EXPECT_EQ(3, m.read<uint8_t>(kAt + 64));
    EXPECT_EQ(76, m.read<int32_t>(kAt + 76));
    EXPECT_EQ(-80, m.read<int64_t>(kAt + 80));
    EXPECT_EQ(88, m.read<int32_t>(kAt + 88));

    tessik_torrent_info torrent;
    torrent.is_complete = true;
    torrent.status = tessik_torrent_status::BT_STATUS_MAX;
    torrent.download_size = UINT64_MAX;
    const ipc::Message t = encode(torrent);
    EXPECT_EQ(2, t.read<uint8_t>(kAt + 8));
    EXPECT_EQ(7, t.read<int32_t>(kAt + 12));
    EXPECT_EQ(UINT64_MAX, t.read<uint64_t>(kAt + 112));

    // The asynchronous read's reply puts length, declared third, before the text.
    internal::p2pServer_lirrap2p_get_param_async_ResponseParams reply;
    reply.code = 8;
    reply.length = 12;
    reply.value = "abcde";
    reply.context = 24;
    const ipc::Message r = encode(reply);
    EXPECT_EQ(8, r.read<int32_t>(kAt + 8));
    EXPECT_EQ(12, r.read<int32_t>(kAt + 12));
    EXPECT_EQ(24, r.read<int64_t>(kAt + 24));
    // The text: a relative offset to {byte size, length, bytes}.
    const size_t text = kAt + 16 + r.read<uint64_t>(kAt + 16);
    EXPECT_EQ(8u + 5u, r.read<uint32_t>(text));
    EXPECT_EQ(5u, r.read<uint32_t>(text + 4));
    EXPECT_EQ(0, std::memcmp(r.bytes.data() + text + 8, "abcde", 5));

    internal::VideoServer_vp_set_https_rollback_option_func_Params rollback;
    rollback.all_use_https = true;
    rollback.max_count = 20;
    rollback.rollback_time = 24;
    const ipc::Message v = encode(rollback);
    EXPECT_EQ(2, v.read<uint8_t>(kAt + 16));
    EXPECT_EQ(20, v.read<int32_t>(kAt + 20));
    EXPECT_EQ(24, v.read<int64_t>(kAt + 24));
}

TEST(RecordValues, DefaultsCompareAndHashFieldByField) {
    const P2pResult empty;
    EXPECT_EQ(0, empty.context);
    EXPECT_EQ(ErrorCodeEnum::Api_Succeed, empty.api_code);
    EXPECT_TRUE(empty.bit_maps.empty());
    EXPECT_EQ(TaskOpertionEnum::Task_Start, internal::p2pServer_lirrap2p_control_task_Params().operation);
    EXPECT_EQ(tessik_file_priority::BT_PRI_NORMAL, tessik_file_info().priority);

    P2pResult a(7, ErrorCodeEnum::Api_Error_Param, 3, false, "bits", "extra");
    P2pResult b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<P2pResult>()(a), std::hash<P2pResult>()(b));
    b.extend_info = "other";
    EXPECT_NE(a, b);
    std::unordered_set<Box> boxes = {Box(Point(1, 2), Point(3, 4), Point(5, 6), Point(7, 8))};
    EXPECT_EQ(1u, boxes.count(Box(Point(1, 2), Point(3, 4), Point(5, 6), Point(7, 8))));
    EXPECT_EQ(0u, boxes.count(Box(Point(1, 2), Point(3, 4), Point(5, 6), Point(7, 9))));
}

TEST(EnumText, NamesAndTheUnknownForm) {
    struct Case {
        std::string got;
        const char* want;
    };
    const Case cases[] = {
        {ErrorCodeEnumToString(ErrorCodeEnum::Api_Succeed), "Api_Succeed"},
        {ErrorCodeEnumToString(static_cast<ErrorCodeEnum>(-5)), "Unknown ErrorCodeEnum value: -5"},
        {TaskOpertionEnumToString(TaskOpertionEnum::Task_DeleteAndFiles), "Task_DeleteAndFiles"},
        {tessik_torrent_statusToString(tessik_torrent_status::BT_STATUS_MAX), "BT_STATUS_MAX"},
        {tessik_file_priorityToString(tessik_file_priority::BT_PRI_LOW), "BT_PRI_LOW"},
        {tessik_param_keyToString(tessik_param_key::BT_KEY_PEER_PER_TORRENT_LIMIT), "BT_KEY_PEER_PER_TORRENT_LIMIT"},
        {tessik_param_keyToString(static_cast<tessik_param_key>(9)), "Unknown tessik_param_key value: 9"},
        {SPEECHCAPTURENOTIFYToString(SPEECHCAPTURENOTIFY::SPEECHCAPTUREEVENT_ERR), "SPEECHCAPTUREEVENT_ERR"},
        {PlayerInfoEnumToString(PlayerInfoEnum::Info_Auto_Play_Func), "Info_Auto_Play_Func"},
        {PlayerInfoEnumToString(static_cast<PlayerInfoEnum>(10)), "Unknown PlayerInfoEnum value: 10"},
        {PlayerTaskOpertionEnumToString(PlayerTaskOpertionEnum::Player_Task_Destory), "Player_Task_Destory"},
        {Task_InfoToString(Task_Info::Task_Inside_Subtitlelist), "Task_Inside_Subtitlelist"},
        {SUBTITLE_TYPEToString(static_cast<SUBTITLE_TYPE>(3)), "Unknown SUBTITLE_TYPE value: 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, c.got);
    std::ostringstream stream;
    stream << tessik_file_priority::BT_PRI_HIGH << ' ' << static_cast<Task_Info>(-1);
    EXPECT_EQ("BT_PRI_HIGH Unknown Task_Info value: -1", stream.str());
}

TEST(EnumRange, OnlyDeclaredValuesAreKnown) {
    EXPECT_TRUE(IsKnownEnumValue(static_cast<ErrorCodeEnum>(-4)));
    EXPECT_FALSE(IsKnownEnumValue(static_cast<ErrorCodeEnum>(-5)));
    EXPECT_FALSE(IsKnownEnumValue(static_cast<ErrorCodeEnum>(1)));
    EXPECT_TRUE(IsKnownEnumValue(static_cast<tessik_torrent_status>(7)));
    EXPECT_FALSE(IsKnownEnumValue(static_cast<tessik_torrent_status>(8)));
    EXPECT_FALSE(IsKnownEnumValue(static_cast<tessik_file_priority>(2)));
    // Every key the BitTorrent library knows passes, nothing beyond.
    for (int key = 0; key <= 13; ++key) EXPECT_TRUE(IsKnownEnumValue(static_cast<tessik_param_key>(key))) << key;
    EXPECT_FALSE(IsKnownEnumValue(static_cast<tessik_param_key>(14)));
    EXPECT_FALSE(IsKnownEnumValue(static_cast<tessik_param_key>(-1)));
    EXPECT_FALSE(IsKnownEnumValue(static_cast<SPEECHCAPTURENOTIFY>(3)));
}

}  // namespace
