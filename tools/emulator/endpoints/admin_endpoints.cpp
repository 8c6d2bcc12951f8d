// The admin interface under "/__admin/": accounts, settings, faults, the call log and direct
// access to the cloud trees. JSON in, JSON out; loopback only like the rest of the emulator.
#include <random>

#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

testkit::HttpResponse ok(nlohmann::json j = nlohmann::json::object()) {
    j["ok"] = true;
    return testkit::HttpResponse::json(200, j.dump());
}

testkit::HttpResponse bad(const std::string& message) {
    return testkit::HttpResponse::json(400, nlohmann::json{{"ok", false}, {"error", message}}.dump());
}

nlohmann::json body_json(const EndpointContext& ctx) {
    if (ctx.request.body.empty()) return nlohmann::json::object();
    return nlohmann::json::parse(ctx.request.body);
}

std::string text_of(const nlohmann::json& j, const char* key, const std::string& fallback = "") {
    if (!j.contains(key)) return fallback;
    return j[key].is_string() ? j[key].get<std::string>() : j[key].dump();
}

// Space of an admin request: {"uk", "cid"} in the body or the query.
std::string space_of(const EndpointContext& ctx, const nlohmann::json& j) {
    std::string uk = text_of(j, "uk", ctx.request.query_value("uk"));
    std::string cid = text_of(j, "cid", ctx.request.query_value("cid"));
    if (uk.empty() && (cid.empty() || cid == "0")) throw std::invalid_argument("uk or cid needed");
    return ServiceEmulator::space_key(uk, cid.empty() ? "0" : cid);
}

// Deterministic bytes for big test files.
std::string generated(std::int64_t size, std::uint32_t seed) {
    std::string out(static_cast<std::size_t>(size), '\0');
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        std::uint32_t v = rng();
        for (std::size_t k = 0; k < 4 && i + k < out.size(); ++k) out[i + k] = static_cast<char>(v >> (8 * k));
    }
    return out;
}

testkit::HttpResponse state(EndpointContext& ctx) {
    nlohmann::json users = nlohmann::json::array();
    for (const auto& u : ctx.emulator.users().all()) users.push_back(u.to_json());
    return ok({{"root", ctx.emulator.root()},
               {"port", ctx.emulator.port()},
               {"ca_cert", ctx.emulator.certificates().ca_cert},
               {"users", users},
               {"settings", ctx.emulator.settings().to_json()}});
}

testkit::HttpResponse put(EndpointContext& ctx) {
    auto j = body_json(ctx);
    std::string space = space_of(ctx, j);
    std::string path = text_of(j, "path");
    FileEntry entry;
    int rc;
    if (j.value("isdir", false)) {
        rc = ctx.store().create_dir(space, path, Conflict::skip, entry);
    } else {
        std::string content;
        if (j.contains("content_base64")) base64_decode(j["content_base64"].get<std::string>(), content);
        else if (j.contains("text")) content = j["text"].get<std::string>();
        else content = generated(j.value("size", static_cast<std::int64_t>(0)), j.value("seed", 1u));
        NewFile file{path, static_cast<std::int64_t>(content.size()), ctx.store().put_content(content),
                     block_md5s(content), j.value("local_ctime", static_cast<std::int64_t>(0)),
                     j.value("local_mtime", static_cast<std::int64_t>(0))};
        rc = ctx.store().create_file(space, file, Conflict::overwrite, entry);
    }
    if (rc) return bad("errno " + std::to_string(rc));
    nlohmann::json marks = nlohmann::json::object();
    for (const char* key : {"extent_int8", "wpfile", "duration"}) {
        if (j.contains(key)) marks[key] = j[key];
    }
    if (!marks.empty()) {
        if (int marked = ctx.store().set_marks(space, entry.path, marks.dump())) {
            return bad("errno " + std::to_string(marked));
        }
        entry = *ctx.store().find(space, entry.path);
    }
    return ok({{"entry", entry.to_json()}});
}

testkit::HttpResponse remove(EndpointContext& ctx) {
    auto j = body_json(ctx);
    int rc = ctx.store().remove(space_of(ctx, j), text_of(j, "path"));
    return rc ? bad("errno " + std::to_string(rc)) : ok();
}

testkit::HttpResponse move(EndpointContext& ctx) {
    auto j = body_json(ctx);
    FileEntry out;
    int rc = ctx.store().transfer(space_of(ctx, j), text_of(j, "from"), text_of(j, "to"), Conflict::fail,
                                  !j.value("copy", false), 0, out);
    return rc ? bad("errno " + std::to_string(rc)) : ok({{"entry", out.to_json()}});
}

testkit::HttpResponse generate(EndpointContext& ctx) {
    auto j = body_json(ctx);
    GenerateSpec spec;
    spec.folders = j.value("folders", 0);
    spec.files = j.value("files", 0);
    spec.depth = j.value("depth", 1);
    spec.seed = j.value("seed", 1u);
    // Bounded: one transaction holds the whole tree.
    constexpr int kMostEntries = 2000000;
    if (spec.folders < 0 || spec.files < 0 || spec.folders > kMostEntries || spec.files > kMostEntries) {
        return bad("folders and files must be 0.." + std::to_string(kMostEntries));
    }
    if (spec.depth < 1 || spec.depth > 64) return bad("depth must be 1..64");
    int rc = ctx.store().generate(space_of(ctx, j), spec);
    return rc ? bad("errno " + std::to_string(rc)) : ok({{"folders", spec.folders}, {"files", spec.files}});
}

testkit::HttpResponse tree(EndpointContext& ctx) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : ctx.store().all(space_of(ctx, nlohmann::json::object()))) {
        nlohmann::json item = e.to_json();
        item["block_list"] = e.block_list;
        entries.push_back(item);
    }
    return ok({{"entries", entries}});
}

testkit::HttpResponse content(EndpointContext& ctx) {
    auto entry = ctx.store().find(space_of(ctx, nlohmann::json::object()), ctx.request.query_value("path"));
    if (!entry || entry->isdir) return bad("no such file");
    testkit::HttpResponse out;
    if (entry->size > 0) out.file_path = ctx.store().content_path(entry->md5);
    out.headers = {{"Content-Type", "application/octet-stream"}};
    return out;
}

testkit::HttpResponse faults(EndpointContext& ctx) {
    auto& injector = ctx.emulator.faults();
    if (ctx.request.method == "DELETE") {
        std::string id = ctx.request.query_value("id");
        if (id.empty()) injector.clear();
        else if (!injector.remove(std::atoi(id.c_str()))) return bad("no such fault");
        return ok();
    }
    if (ctx.request.method == "POST") return ok({{"id", injector.add(FaultRule::from_json(body_json(ctx)))}});
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : injector.rules()) list.push_back(r.to_json());
    return ok({{"faults", list}});
}

testkit::HttpResponse calls(EndpointContext& ctx) {
    nlohmann::json list = nlohmann::json::array();
    std::uint64_t since = std::strtoull(ctx.request.query_value("since").c_str(), nullptr, 10);
    for (const auto& r : ctx.emulator.calls().since(since, ctx.request.query_value("endpoint"))) {
        list.push_back(r.to_json());
    }
    return ok({{"calls", list}});
}

}  // namespace

void register_admin_endpoints(ServiceEmulator& emulator) {
    auto admin = [&](const char* name, const char* method, EndpointHandler handler) {
        EndpointSpec spec{std::string("__admin/") + name, {std::string("/__admin/") + name}, method, Access::open,
                          false, nullptr};
        spec.handler = [handler](EndpointContext& ctx) {
            try {
                return handler(ctx);
            } catch (const std::exception& e) {
                return bad(e.what());
            }
        };
        emulator.add_endpoint(spec);
    };
    admin("state", "GET", state);
    admin("users", "POST", [](EndpointContext& ctx) {
        return ok({{"user", ctx.emulator.users().update_from_json(body_json(ctx)).to_json()}});
    });
    admin("settings", "POST", [](EndpointContext& ctx) {
        ctx.emulator.settings().update(body_json(ctx));
        return ok({{"settings", ctx.emulator.settings().to_json()}});
    });
    admin("faults", "*", faults);
    admin("calls", "GET", calls);
    admin("tree", "GET", tree);
    admin("content", "GET", content);
    admin("put", "POST", put);
    admin("generate", "POST", generate);
    admin("remove", "POST", remove);
    admin("move", "POST", move);
    admin("forget_history", "POST", [](EndpointContext& ctx) {
        ctx.store().forget_history(space_of(ctx, body_json(ctx)));
        return ok();
    });
    admin("config", "POST", [](EndpointContext& ctx) {
        auto j = body_json(ctx);
        std::map<std::string, nlohmann::json> values;
        if (j.contains("values")) {
            for (auto it = j["values"].begin(); it != j["values"].end(); ++it) values[it.key()] = it.value();
        }
        ctx.emulator.settings().set_config_type(text_of(j, "type"), j.at("version").get<int>(), values);
        return ok();
    });
    admin("fixture", "POST", [](EndpointContext& ctx) {
        auto j = body_json(ctx);
        std::string key = text_of(j, "key");
        if (key.empty()) return bad("key missing");
        if (!j.contains("value") || j["value"].is_null()) {
            ctx.emulator.fixtures().erase(key);
        } else {
            ctx.emulator.fixtures().set(key, j["value"]);
        }
        return ok();
    });
    // Membership change names the next change query of the account reports.
    admin("changes", "POST", [](EndpointContext& ctx) {
        auto j = body_json(ctx);
        std::string uk = text_of(j, "uk");
        if (uk.empty() || !ctx.emulator.users().by_uk(uk)) return bad("no such account");
        if (!j.contains("names") || !j["names"].is_array()) return bad("names must be a list");
        for (const auto& name : j["names"]) {
            if (!name.is_string()) return bad("names must be texts");
            ctx.emulator.users().add_change(uk, name.get<std::string>());
        }
        return ok();
    });
    admin("records", "GET", [](EndpointContext& ctx) {
        return ok({{"records", ctx.emulator.fixtures().records(ctx.request.query_value("kind"))}});
    });
    admin("dns", "POST", [](EndpointContext& ctx) {
        auto j = body_json(ctx);
        std::string host = text_of(j, "host");
        if (j.value("remove", false)) {
            ctx.emulator.settings().remove_dns_host(host);
        } else {
            ServiceSettings::DnsHost entry;
            entry.ipv4 = j.value("ipv4", entry.ipv4);
            entry.ipv6 = j.value("ipv6", entry.ipv6);
            entry.ttl = j.value("ttl", entry.ttl);
            ctx.emulator.settings().set_dns_host(host, entry);
        }
        return ok();
    });
}

}  // namespace emulator
