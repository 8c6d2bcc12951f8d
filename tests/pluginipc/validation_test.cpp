// Messages built by hand and sent to the peer's server across the process boundary: what the
// interface does not allow is refused before it reaches the implementation, the pipe closes,
// and the peer keeps serving new pipes; what it allows reaches the implementation.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ipc/encoder.h"
#include "platform/ipc/remote.h"
#include "pluginsystem/solution/mojom/ai_engine_mojom.h"
#include "pluginsystem/solution/mojom/asr_mojom.h"
#include "pluginsystem/solution/mojom/p2p_mojom.h"
#include "pluginsystem/solution/mojom/video_mojom.h"
#include "tests/pluginipc/peer_session.h"
#include "tools/testkit/wait_until.h"

namespace {

using namespace plugin::mojom;
using pluginipc_test::PeerSession;
using pluginipc_test::Report;
using pluginipc_test::ReportKind;

constexpr size_t kParams = ipc::kHeaderSizeV1;  // where the argument record starts
constexpr uint32_t kExpects = ipc::kFlagExpectsResponse;

template <typename Record>
ipc::Message request(uint32_t name, uint32_t flags, const Record& params) {
    ipc::Encoder e(name, flags, 9);
    internal::Encode(e, ipc::Encoder::npos, params);
    return e.finish();
}

ipc::Message ping(uint32_t flags, uint32_t name = p2pServer::klirrap2p_ping_Name) {
    internal::p2pServer_lirrap2p_ping_Params p;
    p.seq = 5;
    return request(name, flags, p);
}

ipc::Message init(const std::string& app_path) {
    internal::p2pServer_lirrap2p_init_Params p;
    p.app_path = app_path;
    return request(p2pServer::klirrap2p_init_Name, 0, p);
}

ipc::Message control(int32_t operation) {
    internal::p2pServer_lirrap2p_control_task_Params p;
    p.task_handle = 1;
    p.operation = static_cast<TaskOpertionEnum>(operation);
    return request(p2pServer::klirrap2p_control_task_Name, kExpects, p);
}

ipc::Message set_key(int32_t key) {
    internal::p2pServer_tessik_set_param_func_Params p;
    p.tessik_handle = 1;
    p.key = static_cast<tessik_param_key>(key);
    p.value = "v";
    return request(p2pServer::ktessik_set_param_func_Name, kExpects, p);
}

ipc::Message add_torrent(std::vector<bool> wanted, std::vector<int32_t> priorities) {
    internal::p2pServer_tessik_add_torrent_func_Params p;
    p.source = "{}";
    p.wanted = std::move(wanted);
    for (int32_t v : priorities) p.priorities.push_back(static_cast<tessik_file_priority>(v));
    return request(p2pServer::ktessik_add_torrent_func_Name, kExpects, p);
}

ipc::Message create_task() {
    internal::p2pServer_lirrap2p_create_p2sp_task_Params p;
    p.info.reserved_text = "r";
    p.info.local_path = "/tmp/f";
    return request(p2pServer::klirrap2p_create_p2sp_task_Name, kExpects, p);
}

// Adds bytes to the argument record and says so in its header.
ipc::Message grown(ipc::Message m, uint32_t version) {
    m.bytes.resize(m.bytes.size() + 8, 0);
    m.write<uint32_t>(kParams, m.read<uint32_t>(kParams) + 8);
    m.write<uint32_t>(kParams + 4, version);
    return m;
}

size_t pointee(const ipc::Message& m, size_t at) { return at + m.read<uint64_t>(at); }

struct Case {
    const char* name;
    int plugin_id;
    std::function<ipc::Message()> build;
    const char* refusal;  // null: the message is accepted
    uint32_t ordinal;     // accepted: the method that must be called
};

const Case kCases[] = {
    {"unknown_method_name", 1000, [] { return ping(kExpects, 0x12345678); }, "UNKNOWN_METHOD", 0},
    {"reply_method_without_expects_response", 1000, [] { return ping(0); }, "INVALID_FLAGS", 0},
    {"plain_method_with_expects_response", 1000,
     [] {
         internal::p2pServer_set_kernel_init_success_Params p;
         return request(p2pServer::kset_kernel_init_success_Name, kExpects, p);
     },
     "INVALID_FLAGS", 0},
    {"sync_flag", 1000, [] { return ping(kExpects | ipc::kFlagIsSync); }, "INVALID_FLAGS", 0},
    {"response_flag_on_a_request", 1000, [] { return ping(ipc::kFlagIsResponse); }, "INVALID_FLAGS", 0},
    {"operation_one_above_the_last", 1000, [] { return control(4); }, "UNKNOWN_ENUM_VALUE", 0},
    {"operation_below_the_first", 1000, [] { return control(-1); }, "UNKNOWN_ENUM_VALUE", 0},
    {"key_above_the_library_keys", 1000, [] { return set_key(14); }, "UNKNOWN_ENUM_VALUE", 0},
    {"priority_two_inside_the_array", 1000, [] { return add_torrent({true, false}, {0, 2}); }, "UNKNOWN_ENUM_VALUE", 0},
    {"version0_record_eight_bytes_longer", 1000, [] { return grown(ping(kExpects), 0); }, "UNEXPECTED_STRUCT_HEADER", 0},
    {"null_string", 1000,
     [] {
         ipc::Message m = init("abc");
         m.write<uint64_t>(kParams + 16, 0);
         return m;
     },
     "NULL_POINTER", 0},
    {"truncated_message", 1000,
     [] {
         ipc::Message m = init("abcdefgh");
         m.bytes.resize(m.bytes.size() - 8);
         return m;
     },
     "ILLEGAL_MEMORY_RANGE", 0},
    {"message_shorter_than_a_header", 1000,
     [] {
         ipc::Message m = ping(kExpects);
         m.bytes.resize(16);
         return m;
     },
     "VALIDATION_ERROR", 0},
    {"oversized_array", 1000,
     [] {
         ipc::Message m = add_torrent({true, true}, {0, 0});
         m.write<uint32_t>(pointee(m, kParams + 24) + 4, 0x10000000u);
         return m;
     },
     "UNEXPECTED_ARRAY_HEADER", 0},
    {"two_texts_sharing_one_object", 1000,
     [] {
         ipc::Message m = create_task();
         const size_t info = pointee(m, kParams + 8);
         m.write<uint64_t>(info + 16, pointee(m, info + 8) - (info + 16));
         return m;
     },
     "ILLEGAL_MEMORY_RANGE", 0},
    {"nested_record_of_the_wrong_size", 1000,
     [] {
         ipc::Message m = create_task();
         m.write<uint32_t>(pointee(m, kParams + 8), 88);
         return m;
     },
     "UNEXPECTED_STRUCT_HEADER", 0},
    {"pending_remote_without_a_descriptor", 1000,
     [] {
         ipc::Encoder e(p2pServer::kset_get_task_info_callback_Name, 0, 0);
         const size_t o = e.begin_record(ipc::Encoder::npos, 16);
         e.put<uint32_t>(o + 8, 0);
         return e.finish();
     },
     "ILLEGAL_HANDLE", 0},
    {"pending_remote_marked_invalid", 1004,
     [] {
         ipc::Encoder e(AsrServer::kset_asr_callback_Name, 0, 0);
         const size_t o = e.begin_record(ipc::Encoder::npos, 16);
         e.put<uint32_t>(o + 8, 0xFFFFFFFFu);
         return e.finish();
     },
     "UNEXPECTED_INVALID_HANDLE", 0},
    {"ocr_request_without_expects_response", 1003,
     [] {
         internal::AIEngineServer_aiengine_init_Params p;
         return request(AIEngineServer::kaiengine_init_Name, 0, p);
     },
     "INVALID_FLAGS", 0},
    {"player_info_ten", 3,
     [] {
         internal::VideoServer_vp_set_player_info_func_Params p;
         p.info_type = static_cast<PlayerInfoEnum>(10);
         return request(VideoServer::kvp_set_player_info_func_Name, 0, p);
     },
     "UNKNOWN_ENUM_VALUE", 0},
    {"task_info_eleven", 3,
     [] {
         internal::VideoServer_vp_get_task_info_Params p;
         p.task_info = static_cast<Task_Info>(11);
         return request(VideoServer::kvp_get_task_info_Name, kExpects, p);
     },
     "UNKNOWN_ENUM_VALUE", 0},
    {"subtitle_with_null_path", 3,
     [] {
         internal::VideoServer_vp_change_subtitle_func_Params p;
         ipc::Message m = request(VideoServer::kvp_change_subtitle_func_Name, 0, p);
         m.write<uint64_t>(kParams + 24, 0);
         return m;
     },
     "NULL_POINTER", 0},
    // Accepted.
    {"lowest_priority_minus_one", 1000, [] { return add_torrent({true}, {-1}); }, nullptr, 18},
    {"empty_wanted_and_priorities", 1000, [] { return add_torrent({}, {}); }, nullptr, 18},
    {"version1_record_eight_bytes_longer", 1000, [] { return grown(ping(kExpects), 1); }, nullptr, 27},
    {"empty_string", 1000, [] { return init(""); }, nullptr, 1},
    {"library_key_7", 1000, [] { return set_key(7); }, nullptr, 23},
    {"library_key_9", 1000, [] { return set_key(9); }, nullptr, 23},
    {"library_key_10", 1000, [] { return set_key(10); }, nullptr, 23},
    {"library_key_11", 1000, [] { return set_key(11); }, nullptr, 23},
    {"library_key_12", 1000, [] { return set_key(12); }, nullptr, 23},
    {"library_key_13", 1000, [] { return set_key(13); }, nullptr, 23},
    {"subtitle_with_empty_path", 3,
     [] {
         internal::VideoServer_vp_change_subtitle_func_Params p;
         p.subtitle_type = SUBTITLE_TYPE::EXTEND_SUBTITLE;
         return request(VideoServer::kvp_change_subtitle_func_Name, 0, p);
     },
     nullptr, 20},
};

class Validation : public ::testing::TestWithParam<Case> {};

TEST_P(Validation, RefusedMessagesCloseThePipeAndSpareThePeer) {
    const Case& c = GetParam();
    PeerSession session(c.plugin_id);
    ipc::MessagePipe pipe = session.hand_off();
    Report report;
    ASSERT_TRUE(session.next_report_of(ReportKind::kBound, &report));
    ipc::Message message = c.build();
    ASSERT_EQ(ipc::Result::kOk, pipe.write_message(message.bytes.data(), message.bytes.size(), std::move(message.handles)));

    if (!c.refusal) {
        ASSERT_TRUE(session.next_report(&report));
        EXPECT_EQ(ReportKind::kCall, report.kind) << report.text();
        EXPECT_EQ(c.ordinal, report.ordinal);
        return;
    }
    ASSERT_TRUE(session.next_report(&report));
    ASSERT_EQ(ReportKind::kRefused, report.kind) << report.text();
    EXPECT_NE(std::string::npos, report.text().find("tolmera.cumbrel.plugin.mojom.")) << report.text();
    EXPECT_NE(std::string::npos, report.text().find(c.refusal)) << report.text();
    ASSERT_TRUE(session.next_report(&report));
    EXPECT_EQ(ReportKind::kDisconnected, report.kind);
    // The peer closed the pipe: this side reads the end of it.
    ipc::Bytes bytes;
    std::vector<ipc::ScopedFd> handles;
    ipc::Result r = ipc::Result::kShouldWait;
    EXPECT_TRUE(testkit::wait_until([&] { return (r = pipe.read_message(&bytes, &handles)) == ipc::Result::kFailedPrecondition; }));

    // The peer lives on and keeps its one server: a new hand-off is answered by closing it.
    ipc::MessagePipe next = session.hand_off();
    ASSERT_TRUE(session.next_report_of(ReportKind::kIgnored, &report));
    EXPECT_TRUE(testkit::wait_until([&] { return next.read_message(&bytes, &handles) == ipc::Result::kFailedPrecondition; }));
}

INSTANTIATE_TEST_SUITE_P(Messages, Validation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
