// A scripted netplay provider for tests: every slot of the NetplayOps table
// is a trampoline that logs the call with its arguments and answers from a
// script -- a handler, a per-call sequence, a fixed value, records for the
// "get" slots, texts for the text and buffer slots. Any slot can be made
// null. The older named fields (max_players_online, published, ...) are
// kept as handlers over the same table.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "launcher/core/netplay_ops.h"

struct FakeCall {
    std::string slot;
    std::vector<long long> ints;      // integer arguments in order
    std::vector<std::string> texts;   // text arguments in order ("(null)" for null)
    std::vector<const void*> ptrs;    // every pointer argument in order
};

struct FakeNetplay {
    NetplayOps ops{};

    // Script.
    std::map<std::string, std::function<long long(FakeCall&)>> on;        // int / void slots
    std::map<std::string, std::function<const char*(FakeCall&)>> on_text;  // text slots
    std::map<std::string, std::deque<long long>> seq;  // answers per call; the last one repeats
    std::map<std::string, long long> value;            // fixed answers
    std::map<std::string, std::string> text;           // text and buffer slots
    std::map<std::string, std::vector<std::string>> records;  // raw records of "get" slots
    std::map<std::string, std::set<int>> refuse;       // indexes a "get" slot answers 0 for

    // Log.
    std::vector<FakeCall> log;

    template <typename Rec>
    void add(const char* slot, const Rec& record) {
        std::string raw(sizeof record, '\0');
        std::memcpy(raw.data(), &record, sizeof record);
        records[slot].push_back(std::move(raw));
    }
    template <typename Rec>
    Rec& record(const char* slot, size_t i) {
        return *reinterpret_cast<Rec*>(records[slot].at(i).data());
    }
    void set_seq(const char* slot, std::initializer_list<long long> answers) { seq[slot] = answers; }

    // Calls of one slot, in order.
    std::vector<FakeCall> calls_of(const std::string& slot) const {
        std::vector<FakeCall> out;
        for (const FakeCall& c : log)
            if (c.slot == slot) out.push_back(c);
        return out;
    }
    int count(const std::string& slot) const { return static_cast<int>(calls_of(slot).size()); }
    // Slots called at all, in first-call order.
    std::vector<std::string> slots_called() const {
        std::vector<std::string> out;
        for (const FakeCall& c : log)
            if (std::find(out.begin(), out.end(), c.slot) == out.end()) out.push_back(c.slot);
        return out;
    }

    void drop(const std::string& slot) {
        auto it = droppers_.find(slot);
        if (it != droppers_.end()) it->second();
    }
    // Keeps only the named slots (and the user pointer).
    void only(std::initializer_list<const char*> keep) {
        std::set<std::string> k(keep.begin(), keep.end());
        for (auto& [name, dropper] : droppers_)
            if (!k.count(name)) dropper();
    }

    // Older named fields.
    int max_players_online = 0;
    int max_players_lan = 0;
    int rollback_advice = -1;
    int in_lobby = 0;
    int rollback = 0;
    int input_delay = 0;
    std::string display_name;
    std::string server_url;
    int accept_result = 0;
    std::string accept_error;
    int get_result = 1;
    NetplaySession session{};
    std::string last_error;
    int connected = 0;
    std::string automatch_error;
    int transport_in_use = 0;
    std::vector<int> max_players_calls;
    std::string accepted_record;
    int accept_calls = 0;
    int get_calls = 0;
    int release_calls = 0;
    std::vector<std::string> published;
    std::vector<std::string> server_url_sets;
    int last_error_clears = 0;

    FakeNetplay() {
        ops.user = this;
#define FAKE_SLOT(name) fill<&NetplayOps::name>(#name);
        FAKE_SLOT(server_url_get) FAKE_SLOT(server_url_set) FAKE_SLOT(server_connect) FAKE_SLOT(is_connected)
        FAKE_SLOT(pump) FAKE_SLOT(player_name_set) FAKE_SLOT(local_display_name) FAKE_SLOT(lobby_list_refresh)
        FAKE_SLOT(lobby_count) FAKE_SLOT(lobby_get) FAKE_SLOT(local_address_primary) FAKE_SLOT(public_ip)
        FAKE_SLOT(lobby_create) FAKE_SLOT(lobby_join) FAKE_SLOT(lobby_leave) FAKE_SLOT(in_lobby) FAKE_SLOT(is_host)
        FAKE_SLOT(member_count) FAKE_SLOT(member_get) FAKE_SLOT(member_move) FAKE_SLOT(start_allowed)
        FAKE_SLOT(match_start) FAKE_SLOT(launch_record_pending) FAKE_SLOT(launch_record_release)
        FAKE_SLOT(launch_record_get) FAKE_SLOT(local_address_get) FAKE_SLOT(member_kick) FAKE_SLOT(last_error)
        FAKE_SLOT(last_error_clear) FAKE_SLOT(input_delay_get) FAKE_SLOT(input_delay_set) FAKE_SLOT(host_flag_a)
        FAKE_SLOT(lobby_max_players) FAKE_SLOT(host_flag_b) FAKE_SLOT(rollback_get) FAKE_SLOT(rollback_set)
        FAKE_SLOT(prediction_frames_get) FAKE_SLOT(prediction_frames_set) FAKE_SLOT(multitap_analog_cap_get)
        FAKE_SLOT(multitap_analog_cap_set) FAKE_SLOT(is_connecting) FAKE_SLOT(mod_downloads_cancel)
        FAKE_SLOT(mod_download_progress) FAKE_SLOT(transfer_error) FAKE_SLOT(link_type_supported)
        FAKE_SLOT(link_type_get) FAKE_SLOT(link_type_set) FAKE_SLOT(mod_plan_changed) FAKE_SLOT(mod_plan_count)
        FAKE_SLOT(mod_plan_get) FAKE_SLOT(mod_plan_unavailable) FAKE_SLOT(mod_download_all)
        FAKE_SLOT(mod_download_supported) FAKE_SLOT(mod_download_entry) FAKE_SLOT(mod_download_entry_progress)
        FAKE_SLOT(seat_take_free) FAKE_SLOT(seat_swap_ask) FAKE_SLOT(swap_request_incoming)
        FAKE_SLOT(swap_request_answer) FAKE_SLOT(swap_result) FAKE_SLOT(swap_result_clear)
        FAKE_SLOT(spectators_allowed_get) FAKE_SLOT(spectators_allowed_set) FAKE_SLOT(spectator_table_active)
        FAKE_SLOT(spectator_seat_count) FAKE_SLOT(spectator_first_seat) FAKE_SLOT(memcard_share_offer_set)
        FAKE_SLOT(memcard_p2_in_use) FAKE_SLOT(memcard_choice_set) FAKE_SLOT(lobby_chat_send)
        FAKE_SLOT(lobby_chat_count) FAKE_SLOT(lobby_chat_get) FAKE_SLOT(host_may_spectate)
        FAKE_SLOT(players_online_count) FAKE_SLOT(players_online_get) FAKE_SLOT(server_chat_send)
        FAKE_SLOT(server_chat_count) FAKE_SLOT(server_chat_get) FAKE_SLOT(name_rejected) FAKE_SLOT(sign_in_offered)
        FAKE_SLOT(sign_in_start) FAKE_SLOT(sign_in_state) FAKE_SLOT(signed_in_name) FAKE_SLOT(signed_in_handle)
        FAKE_SLOT(sign_in_error) FAKE_SLOT(sign_out) FAKE_SLOT(account_name_set) FAKE_SLOT(report_message)
        FAKE_SLOT(blocked_list_publish) FAKE_SLOT(lobby_list_mode) FAKE_SLOT(automatch_supported)
        FAKE_SLOT(automatch_queue_count) FAKE_SLOT(automatch_queue_get) FAKE_SLOT(automatch_join)
        FAKE_SLOT(automatch_leave) FAKE_SLOT(automatch_state) FAKE_SLOT(automatch_seconds_queued)
        FAKE_SLOT(automatch_others_waiting) FAKE_SLOT(match_offer_get) FAKE_SLOT(match_offer_answer)
        FAKE_SLOT(automatch_error) FAKE_SLOT(connection_type_count) FAKE_SLOT(connection_type_name)
        FAKE_SLOT(connection_type_get) FAKE_SLOT(connection_type_set) FAKE_SLOT(new_lobby_max_players)
        FAKE_SLOT(rollback_default) FAKE_SLOT(launch_record_accept) FAKE_SLOT(browser_opened_a)
        FAKE_SLOT(relay_address) FAKE_SLOT(local_ready_set) FAKE_SLOT(online_transport_in_use)
        FAKE_SLOT(browser_opened_b)
#undef FAKE_SLOT
        legacy();
    }
    FakeNetplay(const FakeNetplay&) = delete;
    FakeNetplay& operator=(const FakeNetplay&) = delete;

private:
    std::map<std::string, std::function<void()>> droppers_;

    template <auto Slot, typename F>
    struct Tramp;
    template <auto Slot, typename R, typename... A>
    struct Tramp<Slot, R (*)(void*, A...)> {
        static inline const char* name = "";
        static R call(void* user, A... args) {
            FakeNetplay* f = static_cast<FakeNetplay*>(user);
            FakeCall c;
            c.slot = name;
            (f->note(c, args), ...);
            f->log.push_back(c);
            if constexpr (std::is_void_v<R>) {
                f->run(c);
            } else if constexpr (std::is_same_v<R, const char*>) {
                return f->answer_text(c, args...);
            } else {
                return static_cast<R>(f->answer_int(c, args...));
            }
        }
    };

    template <auto Slot>
    void fill(const char* name) {
        using F = std::remove_reference_t<decltype(ops.*Slot)>;
        Tramp<Slot, F>::name = name;
        ops.*Slot = &Tramp<Slot, F>::call;
        droppers_[name] = [this] { ops.*Slot = nullptr; };
    }

    void note(FakeCall& c, int v) { c.ints.push_back(v); }
    void note(FakeCall& c, const char* s) {
        c.texts.push_back(s ? s : "(null)");
        c.ptrs.push_back(s);
    }
    void note(FakeCall& c, char* s) { c.ptrs.push_back(s); }
    template <typename T>
    void note(FakeCall& c, T* p) {
        c.ptrs.push_back(p);
    }

    void run(FakeCall& c) {
        auto it = on.find(c.slot);
        if (it != on.end()) it->second(c);
    }

    bool scripted(FakeCall& c, long long* out) {
        if (auto it = on.find(c.slot); it != on.end()) {
            *out = it->second(c);
            return true;
        }
        if (auto it = seq.find(c.slot); it != seq.end() && !it->second.empty()) {
            *out = it->second.front();
            if (it->second.size() > 1) it->second.pop_front();
            return true;
        }
        if (auto it = value.find(c.slot); it != value.end()) {
            *out = it->second;
            return true;
        }
        return false;
    }

    // Counts follow the records of their "get" slot unless scripted.
    long long count_default(const std::string& slot) {
        static const std::map<std::string, std::string> gets = {
            {"lobby_count", "lobby_get"},
            {"member_count", "member_get"},
            {"players_online_count", "players_online_get"},
            {"lobby_chat_count", "lobby_chat_get"},
            {"server_chat_count", "server_chat_get"},
            {"mod_plan_count", "mod_plan_get"},
            {"automatch_queue_count", "automatch_queue_get"},
            {"connection_type_count", "connection_type_name"},
        };
        auto g = gets.find(slot);
        if (g == gets.end()) return 0;
        auto r = records.find(g->second);
        return r == records.end() ? 0 : static_cast<long long>(r->second.size());
    }

    template <typename Rec>
    int fill_record(const std::string& slot, int index, Rec* out) {
        auto r = records.find(slot);
        if (r == records.end() || index < 0 || index >= static_cast<int>(r->second.size())) return 0;
        if (refuse[slot].count(index)) return 0;
        const std::string& raw = r->second[index];
        std::memcpy(static_cast<void*>(out), raw.data(), std::min(raw.size(), sizeof(Rec)));
        return 1;
    }

    template <typename... A>
    long long answer_int(FakeCall& c, A... args) {
        long long v = 0;
        if (scripted(c, &v)) return v;
        return fallback(c, args...);
    }
    long long fallback(FakeCall& c) { return count_default(c.slot); }
    template <typename Rec>
    long long fallback(FakeCall& c, int index, Rec* out) {
        if constexpr (std::is_class_v<Rec>) return fill_record(c.slot, index, out);
        return 0;
    }
    template <typename Rec>
    long long fallback(FakeCall& c, Rec* out) {
        if constexpr (std::is_class_v<Rec> && !std::is_const_v<Rec>) return fill_record(c.slot, 0, out);
        return 0;
    }
    long long fallback(FakeCall& c, char* buffer, int size) {
        auto t = text.find(c.slot);
        if (t == text.end() || !buffer || size <= 0) return 0;
        std::snprintf(buffer, static_cast<size_t>(size), "%s", t->second.c_str());
        return 1;
    }
    long long fallback(FakeCall& c, char* name, int size, int* seat) {
        auto t = text.find(c.slot);
        if (t == text.end()) return 0;
        std::snprintf(name, static_cast<size_t>(size), "%s", t->second.c_str());
        if (seat) *seat = static_cast<int>(value.count("swap_request_seat") ? value["swap_request_seat"] : -1);
        return 1;
    }
    template <typename... A>
    long long fallback(FakeCall&, A...) {
        return 0;
    }

    template <typename... A>
    const char* answer_text(FakeCall& c, A... args) {
        if (auto it = on_text.find(c.slot); it != on_text.end()) return it->second(c);
        return text_fallback(c, args...);
    }
    const char* text_fallback(FakeCall& c) {
        auto t = text.find(c.slot);
        return t == text.end() ? nullptr : t->second.c_str();
    }
    // connection_type_name: records hold "name\0" + the id as text.
    const char* text_fallback(FakeCall& c, int index, int* id) {
        auto r = records.find(c.slot);
        if (r == records.end() || index < 0 || index >= static_cast<int>(r->second.size())) return nullptr;
        const std::string& raw = r->second[index];
        const size_t zero = raw.find('\0');
        if (id) *id = std::atoi(raw.c_str() + zero + 1);
        return raw.c_str();
    }

    void legacy() {
        on["new_lobby_max_players"] = [this](FakeCall& c) {
            max_players_calls.push_back(static_cast<int>(c.ints[0]));
            return c.ints[0] ? max_players_lan : max_players_online;
        };
        on["rollback_default"] = [this](FakeCall&) { return rollback_advice; };
        on["in_lobby"] = [this](FakeCall&) { return in_lobby; };
        on["rollback_get"] = [this](FakeCall&) { return rollback; };
        on["input_delay_get"] = [this](FakeCall&) { return input_delay; };
        on_text["local_display_name"] = [this](FakeCall&) { return display_name.c_str(); };
        on_text["server_url_get"] = [this](FakeCall&) { return server_url.c_str(); };
        on["launch_record_accept"] = [this](FakeCall& c) {
            ++accept_calls;
            accepted_record = c.texts.empty() ? "" : c.texts[0];
            char* error = const_cast<char*>(static_cast<const char*>(c.ptrs.at(1)));
            if (accept_result && !accept_error.empty())
                std::snprintf(error, static_cast<size_t>(c.ints.at(0)), "%s", accept_error.c_str());
            return accept_result;
        };
        on["launch_record_get"] = [this](FakeCall& c) {
            ++get_calls;
            *static_cast<NetplaySession*>(const_cast<void*>(c.ptrs.at(0))) = session;
            return get_result;
        };
        on["launch_record_release"] = [this](FakeCall&) { return ++release_calls; };
        on_text["last_error"] = [this](FakeCall&) { return last_error.c_str(); };
        on["last_error_clear"] = [this](FakeCall&) {
            ++last_error_clears;
            last_error.clear();
            return 0;
        };
        on["is_connected"] = [this](FakeCall&) { return connected; };
        on["blocked_list_publish"] = [this](FakeCall& c) {
            published.push_back(c.texts.empty() ? "(null)" : c.texts[0]);
            return 0;
        };
        on["server_url_set"] = [this](FakeCall& c) {
            server_url_sets.push_back(c.texts.empty() ? "(null)" : c.texts[0]);
            if (!c.texts.empty() && c.texts[0] != "(null)") server_url = c.texts[0];
            return 0;
        };
        on_text["automatch_error"] = [this](FakeCall&) { return automatch_error.c_str(); };
        on["online_transport_in_use"] = [this](FakeCall&) { return transport_in_use; };
    }
};
