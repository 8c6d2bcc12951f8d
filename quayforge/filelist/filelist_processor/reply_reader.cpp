#include "quayforge/filelist/filelist_processor/reply_reader.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/sdk/sdk_kallun.h"
#include "base/setting/setting_access.h"

namespace filelist {
namespace reply {
namespace {

using boost::property_tree::ptree;

// SAX events into a property tree, with a depth limit; no recursion, so a deep reply cannot
// exhaust the stack.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
public:
    explicit TreeBuilder(ptree& root) : _root(root) {}

    bool Null() { return add(std::string("null")); }
    bool Bool(bool b) { return add(std::string(b ? "true" : "false")); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return add(std::string(s, n)); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return add(std::string(s, n)); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        _key.assign(s, n);
        return true;
    }
    bool StartObject() { return open(false); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(true); }
    bool EndArray(rapidjson::SizeType) { return close(); }
    bool too_deep() const { return _too_deep; }

private:
    bool add(std::string text) {
        if (_stack.empty()) {
            _root.data() = std::move(text);
            return true;
        }
        Level& level = _stack.back();
        level.tree->push_back(ptree::value_type(level.array ? std::string() : _key, ptree(std::move(text))));
        return true;
    }
    bool open(bool array) {
        if (_stack.size() >= static_cast<std::size_t>(kMaxDepth)) {
            _too_deep = true;
            return false;
        }
        if (_stack.empty()) {
            _stack.push_back({&_root, array});
            return true;
        }
        Level& level = _stack.back();
        auto it = level.tree->push_back(ptree::value_type(level.array ? std::string() : _key, ptree()));
        _stack.push_back({&it->second, array});
        return true;
    }
    bool close() {
        _stack.pop_back();
        return true;
    }

    struct Level {
        ptree* tree;
        bool array;
    };
    ptree& _root;
    std::vector<Level> _stack;
    std::string _key;
    bool _too_deep = false;
};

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
    out.clear();
    if (size > kMaxReplyBytes) {
        error = "reply too large";
        return false;
    }
    if (data == nullptr) {
        data = "";
        size = 0;
    }
    TreeBuilder builder(out);
    rapidjson::MemoryStream stream(data, size);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(stream, builder);
    if (result.IsError()) {
        error = builder.too_deep() ? std::string("reply nested too deep")
                                   : std::string(rapidjson::GetParseError_En(result.Code())) + " at " +
                                         std::to_string(result.Offset());
        out.clear();
        return false;
    }
    return true;
}

bool read_tree(const std::string& text, ptree& out, std::string& error) {
    return read_tree(text.data(), text.size(), out, error);
}

bool read_document(const char* data, std::size_t size, rapidjson::Document& out) {
    if (data == nullptr || size > kMaxReplyBytes) {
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
    (void)base::setting::read_debug_bool("application", "log_file_paths", shown);
    return shown ? path : "<path of " + std::to_string(path.size()) + " bytes>";
}

}  // namespace reply
}  // namespace filelist
