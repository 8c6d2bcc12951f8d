#include "quayforge/filelist/filelist_processor/reply_reader.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/sdk/sdk_kallun.h"
#include "base/util/setting_store.h"
#include "base/util/json_bounds.h"
#include "base/util/ptree_json.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"

namespace filelist {
namespace reply {
namespace {

using boost::property_tree::ptree;

// Passes SAX events to a document while counting the nesting.
class DepthGuard {
public:
    explicit DepthGuard(rapidjson::Document& document) : _document(document) {}
    bool Null() { return _document.Null(); }
    bool Bool(bool b) { return _document.Bool(b); }
    bool Int(int i) { return _document.Int(i); }
    bool Uint(unsigned u) { return _document.Uint(u); }
    bool Int64(std::int64_t i) { return _document.Int64(i); }
    bool Uint64(std::uint64_t u) { return _document.Uint64(u); }
    bool Double(double d) { return _document.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return _document.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return _document.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return _document.Key(s, n, copy); }
    bool StartObject() { return ++_depth <= kMaxDepth && _document.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --_depth;
        return _document.EndObject(n);
    }
    bool StartArray() { return ++_depth <= kMaxDepth && _document.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --_depth;
        return _document.EndArray(n);
    }

private:
    rapidjson::Document& _document;
    int _depth = 0;
};

}  // namespace

bool read_tree(const char* data, std::size_t size, ptree& out, std::string& error) {
    return base::util::read_json_bounded(std::string_view(data == nullptr ? "" : data, data == nullptr ? 0 : size),
                                         out, &error);
}

bool read_tree(const std::string& text, ptree& out, std::string& error) {
    return base::util::read_json_bounded(text, out, &error);
}

bool read_numbered_reply(const std::string& body, const char* key, bool required, ptree& reply, bool& found,
                         std::int32_t& number, std::string& why) {
    found = false;
    if (!read_tree(body, reply, why)) return false;
    const std::string* text = meta::text_of(reply, key);
    found = text != nullptr;
    if (found && !meta::to_int32(*text, number)) {
        why = std::string(key) + " is no integer";
        return false;
    }
    if (!found && required) {
        why = std::string("no ") + key;
        return false;
    }
    return true;
}

bool read_document(const char* data, std::size_t size, rapidjson::Document& out) {
    if (data == nullptr || size > base::util::JsonBounds::kDefaultMaxBytes) {
        return false;
    }
    bool parsed = false;
    rapidjson::MemoryStream stream(data, size);
    auto generate = [&](rapidjson::Document& document) {
        DepthGuard guard(document);
        rapidjson::Reader reader;
        parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, guard).IsError();
        return parsed;
    };
    out.Populate(generate);
    return parsed;
}

void send_statistic(const std::string& line) {
    (void)sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line.c_str(), "");
}

std::string response_date(int http_task_id) {
    std::string value;
    auto engine = utility::get_http_engine();
    if (engine) {
        (void)engine->get_response_header(http_task_id, "date", value);
    }
    return value;
}

std::string path_for_log(const std::string& path) {
    bool shown = false;
    const auto debug = base::util::current_setting_stores().debug;
    if (debug) (void)debug->get_bool("application", "log_file_paths", shown);
    return shown ? path : "<path of " + std::to_string(path.size()) + " bytes>";
}

}  // namespace reply
}  // namespace filelist
