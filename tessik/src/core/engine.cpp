#include "tessik/src/core/engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "tessik/src/core/log.h"
#include "tessik/src/core/path_guard.h"

namespace tessik {
namespace {

std::string hex_of(const lt::add_torrent_params& params) {
    if (params.ti) {
        auto hashes = params.ti->info_hashes();
        return hashes.has_v1() ? lt::aux::to_hex(hashes.v1) : lt::aux::to_hex(hashes.get_best());
    }
    return params.info_hashes.has_v1() ? lt::aux::to_hex(params.info_hashes.v1)
                                       : lt::aux::to_hex(params.info_hashes.get_best());
}

lt::settings_pack pack_of(const SessionSettings& s) {
    lt::settings_pack pack;
    const std::string address = s.bind_address_ipv4.empty() ? "0.0.0.0" : s.bind_address_ipv4;
    pack.set_str(lt::settings_pack::listen_interfaces, address + ":" + std::to_string(s.peer_port));
    pack.set_bool(lt::settings_pack::enable_dht, s.dht_enabled);
    if (!s.dht_enabled) pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
    pack.set_bool(lt::settings_pack::enable_lsd, s.lpd_enabled);
    pack.set_bool(lt::settings_pack::enable_upnp, s.port_forwarding_enabled);
    pack.set_bool(lt::settings_pack::enable_natpmp, s.port_forwarding_enabled);
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, s.utp_enabled);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, s.utp_enabled);
    int out_policy = lt::settings_pack::pe_enabled;
    int in_policy = lt::settings_pack::pe_enabled;
    if (s.encryption == 0) out_policy = lt::settings_pack::pe_disabled;
    if (s.encryption == 2) out_policy = in_policy = lt::settings_pack::pe_forced;
    pack.set_int(lt::settings_pack::out_enc_policy, out_policy);
    pack.set_int(lt::settings_pack::in_enc_policy, in_policy);
    pack.set_int(lt::settings_pack::connections_limit, std::max(1, s.peer_limit_global));
    lt::alert_category_t mask = lt::alert_category::status | lt::alert_category::error |
                                lt::alert_category::storage | lt::alert_category::tracker;
    // debug level: peer traffic as well
    if (s.message_level >= 4) mask |= lt::alert_category::peer | lt::alert_category::connect;
    pack.set_int(lt::settings_pack::alert_mask, static_cast<int>(static_cast<std::uint32_t>(mask)));
    // The library uploads as little as it can: nobody is unchoked, and seeding ends at
    // completion (the torrent is stopped then).
    pack.set_int(lt::settings_pack::unchoke_slots_limit, 0);
    pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
    pack.set_str(lt::settings_pack::user_agent, "tessik/1.0.10.30");
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    // a torrent started again reaches its known peers at once, not a minute later
    pack.set_int(lt::settings_pack::min_reconnect_time, 1);
    return pack;
}

}  // namespace

lt::download_priority_t lt_priority_of(bool wanted, int32_t priority) {
    if (!wanted) return lt::dont_download;
    if (priority < 0) return lt::low_priority;
    if (priority > 0) return lt::top_priority;
    return lt::default_priority;
}

std::string normalize_hash(const char* text) {
    if (!text || strlen(text) != 40) return {};
    std::string hash(text);
    for (char& c : hash) {
        if (!isxdigit(static_cast<unsigned char>(c))) return {};
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return hash;
}

Engine::Engine(const SessionSettings& settings, std::string config_dir, Events events)
    : _settings(settings),
      _config_dir(std::move(config_dir)),
      _events(std::move(events)),
      _store(_config_dir + "/torrents") {
    _queue_size = _settings.download_queue_enabled ? _settings.download_queue_size : -1;
}

Engine::~Engine() { close(); }

bool Engine::open() {
    try {
        lt::session_params params(pack_of(_settings));
        params.extensions.clear();
        _session = std::make_unique<lt::session>(std::move(params));
        _session->add_extension(&lt::create_ut_metadata_plugin);
        _session->add_extension(&lt::create_smart_ban_plugin);
        if (_settings.pex_enabled) _session->add_extension(&lt::create_ut_pex_plugin);
        apply_settings();
        // limits hold for loopback and LAN peers too (libtorrent exempts them by default)
        lt::ip_filter classes;
        classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"),
                         1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
        classes.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                         1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
        _session->set_peer_class_filter(classes);
    } catch (const std::exception& e) {
        TLOG("libtorrent session failed: %s", e.what());
        _session.reset();
        return false;
    }
    _stop = false;
    _alert_thread = std::thread([this] { alert_loop(); });
    return true;
}

void Engine::apply_settings() {
    if (!_session) return;
    lt::settings_pack pack;
    int limit = 0;  // libtorrent: 0 is unlimited
    if (_settings.speed_limit_down_enabled) {
        // a limit of 0 stops the transfer; libtorrent's smallest limit is one byte a second
        limit = _settings.speed_limit_down > 0 ? _settings.speed_limit_down * 1000 : 1;
    }
    pack.set_int(lt::settings_pack::download_rate_limit, limit);
    pack.set_int(lt::settings_pack::connections_limit, std::max(1, _settings.peer_limit_global));
    _session->apply_settings(pack);
}

std::vector<EntryPtr> Engine::load_saved() {
    std::vector<EntryPtr> loaded;
    for (auto& saved : _store.load_all()) {
        lt::error_code ec;
        lt::add_torrent_params params = lt::read_resume_data(saved.resume, ec);
        if (ec) {
            TLOG("skip saved torrent %s: %s", saved.hash.c_str(), ec.message().c_str());
            continue;
        }
        params.flags |= lt::torrent_flags::paused;
        params.flags &= ~lt::torrent_flags::auto_managed;
        params.flags &= ~lt::torrent_flags::duplicate_is_error;
        params.max_connections = std::max(1, _settings.peer_limit_per_torrent);
        lt::torrent_handle handle = _session->add_torrent(std::move(params), ec);
        if (ec || !handle.is_valid()) {
            TLOG("saved torrent %s not added: %s", saved.hash.c_str(), ec.message().c_str());
            continue;
        }
        auto entry = std::make_shared<TorrentEntry>();
        entry->handle = handle;
        entry->hash = saved.hash;
        entry->seq = saved.seq;
        entry->want_running = saved.running;
        entry->complete_reported = saved.complete_reported;
        entry->local_error = saved.local_error;
        entry->wanted = saved.wanted;
        entry->priorities = saved.priorities;
        entry->start_date = saved.start_date;
        entry->downloaded = saved.downloaded;
        entry->names_checked = handle.torrent_file() != nullptr;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _entries.push_back(entry);
            _next_seq = std::max(_next_seq, saved.seq + 1);
        }
        loaded.push_back(entry);
    }
    apply_queue();
    return loaded;
}

void Engine::close() {
    if (!_session) return;
    std::vector<EntryPtr> all = entries();
    for (const auto& entry : all) {
        pause_counting(entry);
        persist(entry);
        request_save(entry);
    }
    {
        std::unique_lock<std::mutex> lock(_save_mutex);
        _save_cond.wait_for(lock, std::chrono::seconds(15), [this] { return _pending_saves <= 0; });
    }
    _stop = true;
    if (_alert_thread.joinable()) _alert_thread.join();
    _session->pause();
    _session.reset();
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.clear();
}

void Engine::request_save(const EntryPtr& entry) {
    {
        std::lock_guard<std::mutex> lock(_save_mutex);
        ++_pending_saves;
    }
    try {
        entry->handle.save_resume_data(lt::torrent_handle::save_info_dict);
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> lock(_save_mutex);
        --_pending_saves;
    }
}

void Engine::persist(const EntryPtr& entry) {
    SavedState state;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (entry->removed) return;
        state.hash = entry->hash;
        state.seq = entry->seq;
        state.running = entry->want_running || entry->queued;
        state.complete_reported = entry->complete_reported;
        state.local_error = entry->local_error;
        state.wanted = entry->wanted;
        state.priorities = entry->priorities;
        state.start_date = entry->start_date;
        state.downloaded = entry->downloaded;
        _store.write_state(state);
    }
}

Engine::AddResult Engine::add_magnet(const std::string& link, std::string& error) {
    lt::error_code ec;
    lt::add_torrent_params params = lt::parse_magnet_uri(link, ec);
    if (ec) {
        error = ec.message();
        return {8114, nullptr};
    }
    return add_params(params, error);
}

Engine::AddResult Engine::add_torrent_file(const std::string& path, std::string& error) {
    lt::error_code ec;
    auto info = std::make_shared<lt::torrent_info>(path, ec);
    if (ec) {
        error = ec.message();
        return {8113, nullptr};
    }
    std::string offending;
    auto section = info->info_section();
    if (!info_names_are_safe(section.data(), static_cast<int>(section.size()), offending)) {
        error = "unsafe file name in torrent: " + offending;
        return {8113, nullptr};
    }
    lt::add_torrent_params params;
    params.ti = std::move(info);
    return add_params(params, error);
}

Engine::AddResult Engine::add_params(lt::add_torrent_params& params, std::string& error) {
    const std::string hash = hex_of(params);
    if (EntryPtr existing = find(hash)) return {8115, existing};
    params.save_path = download_dir();
    params.flags |= lt::torrent_flags::paused;
    params.flags &= ~lt::torrent_flags::auto_managed;
    params.flags &= ~lt::torrent_flags::duplicate_is_error;
    params.max_connections = std::max(1, _settings.peer_limit_per_torrent);
    params.storage_mode = _settings.preallocation ? lt::storage_mode_allocate : lt::storage_mode_sparse;
    lt::error_code ec;
    lt::torrent_handle handle = _session->add_torrent(params, ec);
    if (ec || !handle.is_valid()) {
        error = ec.message();
        return {8100, nullptr};
    }
    auto entry = std::make_shared<TorrentEntry>();
    entry->handle = handle;
    entry->hash = hash;
    entry->want_running = _settings.start_added_torrents;
    if (entry->want_running) entry->start_date = time(nullptr);
    if (auto ti = handle.torrent_file()) {
        entry->names_checked = true;
        entry->wanted.assign(static_cast<size_t>(ti->num_files()), true);
        entry->priorities.assign(static_cast<size_t>(ti->num_files()), BT_PRI_NORMAL);
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        entry->seq = _next_seq++;
        _entries.push_back(entry);
    }
    _store.write_resume(hash, lt::write_resume_data_buf(params));
    persist(entry);
    apply_queue();
    return {0, entry};
}

EntryPtr Engine::find(const std::string& hash) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& entry : _entries) {
        if (entry->hash == hash) return entry;
    }
    return nullptr;
}

std::vector<EntryPtr> Engine::entries() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries;
}

EntryPtr Engine::entry_of(const lt::torrent_handle& handle) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& entry : _entries) {
        if (entry->handle == handle) return entry;
    }
    return nullptr;
}

void Engine::start_torrent(const EntryPtr& entry) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        entry->local_error.clear();
        entry->want_running = true;
        entry->start_date = time(nullptr);
        entry->tracker_kind = 0;
        entry->tracker_text.clear();
        // a torrent started again reports its completion again
        entry->complete_reported = false;
    }
    entry->handle.clear_error();
    persist(entry);
    apply_queue();
}

void Engine::stop_torrent(const EntryPtr& entry) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        entry->want_running = false;
        entry->queued = false;
    }
    pause_counting(entry);
    persist(entry);
    request_save(entry);
    apply_queue();
}

void Engine::pause_counting(const EntryPtr& entry) {
    // libtorrent's all-time counter misses the last second before a pause; the payload
    // counter of the running period does not, so the library keeps its own total.
    const int64_t before = entry->handle.status({}).total_payload_download;
    entry->handle.pause();
    const int64_t after = entry->handle.status({}).total_payload_download;
    std::lock_guard<std::mutex> lock(_mutex);
    if (entry->counting) entry->downloaded += static_cast<uint64_t>(std::max(before, after));
    entry->counting = false;
}

void Engine::remove_torrent(const EntryPtr& entry, bool with_files) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _entries.erase(std::remove(_entries.begin(), _entries.end(), entry), _entries.end());
        entry->removed = true;
    }
    _store.remove(entry->hash);
    lt::remove_flags_t flags {};
    if (with_files) flags = lt::session::delete_files;
    _session->remove_torrent(entry->handle, flags);
    apply_queue();
}

void Engine::set_local_error(const EntryPtr& entry, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        entry->local_error = text;
    }
    persist(entry);
}

void Engine::apply_queue() {
    std::vector<EntryPtr> to_resume;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        int active = 0;
        std::vector<EntryPtr> waiting;
        for (const auto& entry : _entries) {
            if (entry->queued) {
                waiting.push_back(entry);
            } else if (entry->want_running) {
                if (entry->handle.flags() & lt::torrent_flags::paused) waiting.push_back(entry);
                else ++active;
            }
        }
        for (const auto& entry : waiting) {  // already in add order
            if (_queue_size < 0 || active < _queue_size) {
                entry->queued = false;
                entry->want_running = true;
                ++active;
                to_resume.push_back(entry);
            } else {
                entry->queued = true;
                entry->want_running = false;
            }
        }
    }
    for (const auto& entry : to_resume) {
        entry->handle.resume();
        std::lock_guard<std::mutex> lock(_mutex);
        entry->counting = true;
    }
}

std::string Engine::download_dir() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _settings.download_dir;
}

void Engine::set_download_dir(const std::string& folder) {
    std::lock_guard<std::mutex> lock(_mutex);
    _settings.download_dir = folder;
}

int Engine::speed_limit() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _settings.speed_limit_down_enabled ? _settings.speed_limit_down : -1;
}

void Engine::set_speed_limit(int kbps) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _settings.speed_limit_down_enabled = kbps >= 0;
        if (kbps >= 0) _settings.speed_limit_down = kbps;
    }
    apply_settings();
}

int Engine::queue_size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _queue_size;
}

void Engine::set_queue_size(int size) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queue_size = size < 0 ? -1 : size;
        _settings.download_queue_enabled = size >= 0;
        if (size >= 0) _settings.download_queue_size = size;
    }
    apply_queue();
}

int Engine::peer_limit() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _settings.peer_limit_global;
}

void Engine::set_peer_limit(int limit) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _settings.peer_limit_global = limit;
    }
    apply_settings();
}

int Engine::peer_limit_per_torrent() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _settings.peer_limit_per_torrent;
}

void Engine::set_peer_limit_per_torrent(int limit) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _settings.peer_limit_per_torrent = limit;
    }
    for (const auto& entry : entries()) entry->handle.set_max_connections(std::max(1, limit));
}

void Engine::alert_loop() {
    std::vector<lt::alert*> alerts;
    while (!_stop) {
        _session->wait_for_alert(std::chrono::milliseconds(100));
        _session->pop_alerts(&alerts);
        for (lt::alert* alert : alerts) {
            try {
                handle_alert(alert);
            } catch (const std::exception& e) {
                TLOG("alert %s failed: %s", alert->what(), e.what());
            }
        }
    }
}

void Engine::handle_alert(lt::alert* alert) {
    if (_settings.message_level >= 3 && !lt::alert_cast<lt::save_resume_data_alert>(alert)) {
        queue_engine_message(alert->message());
    }
    if (auto* a = lt::alert_cast<lt::save_resume_data_alert>(alert)) {
        if (EntryPtr entry = entry_of(a->handle)) {
            std::lock_guard<std::mutex> lock(_mutex);  // a removal must not race a late save
            if (!entry->removed) _store.write_resume(entry->hash, lt::write_resume_data_buf(a->params));
        }
    } else if (lt::alert_cast<lt::save_resume_data_failed_alert>(alert)) {
    } else if (auto* a = lt::alert_cast<lt::metadata_received_alert>(alert)) {
        if (EntryPtr entry = entry_of(a->handle)) on_metadata(entry);
        return;
    } else if (auto* a = lt::alert_cast<lt::torrent_finished_alert>(alert)) {
        if (EntryPtr entry = entry_of(a->handle)) on_finished(entry);
        return;
    } else if (auto* a = lt::alert_cast<lt::tracker_error_alert>(alert)) {
        if (EntryPtr entry = entry_of(a->handle)) {
            std::string text = a->error_message();
            if (text.empty()) text = a->error.message();
            std::lock_guard<std::mutex> lock(_mutex);
            entry->tracker_kind = 2;
            entry->tracker_text = text;
        }
        return;
    } else if (auto* a = lt::alert_cast<lt::tracker_warning_alert>(alert)) {
        if (EntryPtr entry = entry_of(a->handle)) {
            std::lock_guard<std::mutex> lock(_mutex);
            if (entry->tracker_kind != 2) {
                entry->tracker_kind = 1;
                entry->tracker_text = a->warning_message();
            }
        }
        return;
    } else if (auto* a = lt::alert_cast<lt::tracker_reply_alert>(alert)) {
        if (EntryPtr entry = entry_of(a->handle)) {
            std::lock_guard<std::mutex> lock(_mutex);
            entry->tracker_kind = 0;
            entry->tracker_text.clear();
        }
        return;
    } else if (auto* a = lt::alert_cast<lt::torrent_deleted_alert>(alert)) {
        TLOG("file removed: %s, ret %d", a->torrent_name(), 1);
        return;
    } else if (auto* a = lt::alert_cast<lt::torrent_delete_failed_alert>(alert)) {
        TLOG("file not remove: %s, ret %d, error [%d] %s", a->torrent_name(), 0, a->error.value(),
             a->error.message().c_str());
        return;
    } else {
        return;
    }
    std::lock_guard<std::mutex> lock(_save_mutex);
    if (--_pending_saves <= 0) _save_cond.notify_all();
}

void Engine::on_metadata(const EntryPtr& entry) {
    auto ti = entry->handle.torrent_file();
    if (!ti) return;
    std::string offending;
    auto section = ti->info_section();
    if (!info_names_are_safe(section.data(), static_cast<int>(section.size()), offending)) {
        TLOG("refuse torrent %s: unsafe file name %s", entry->hash.c_str(), offending.c_str());
        pause_counting(entry);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            entry->want_running = false;
            entry->queued = false;
            entry->local_error = "invalid file name";
        }
        persist(entry);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        entry->names_checked = true;
        entry->wanted.assign(static_cast<size_t>(ti->num_files()), true);
        entry->priorities.assign(static_cast<size_t>(ti->num_files()), BT_PRI_NORMAL);
    }
    persist(entry);
    if (_events.metadata) _events.metadata(entry);
    request_save(entry);
}

void Engine::on_finished(const EntryPtr& entry) {
    bool was_running = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (entry->complete_reported) return;
        entry->complete_reported = true;
        was_running = entry->want_running;
    }
    if (_events.complete) _events.complete(entry, was_running);
    // seeding ends at completion: the upload ratio limit is 0
    {
        std::lock_guard<std::mutex> lock(_mutex);
        entry->want_running = false;
        entry->queued = false;
    }
    pause_counting(entry);
    persist(entry);
    request_save(entry);
    apply_queue();
}

}  // namespace tessik
