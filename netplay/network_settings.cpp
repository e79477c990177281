/*
 * Keeps the lobby URL, host address and host port in a key=value text file and runs the modal
 * dialog that edits the URL. Loading parses the text into the page state and then hands a
 * non-empty URL to the provider; saving turns the page state back into text. The dialog edits the
 * same lobby_url_edit buffer the file is read into, so opening and cancelling refill it from the
 * provider's URL. The open flag drives the popup: the action functions set or clear it, and the
 * draw function brings ImGui in line with it.
 */
#include "netplay/network_settings.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/core/file_write.h"
#include "launcher/core/netplay_ops.h"
#include "launcher/core/state.h"
#include "netplay/browser.h"
#include "netplay/page_kit.h"

const char* const kNetworkSettingsPath = "saves/netplay/network settings";

namespace {

// Longest part of a line that is parsed, in bytes; the parser's buffer has one more byte for the
// terminator.
constexpr size_t kLineMax = 319;
constexpr uint64_t kFileLimit = 1u << 20;

// The value is an argument, not the format, so a percent sign in it is copied as it is. A value
// too long for the field is cut and still terminated.
void copy_value(char* out, size_t size, const char* value) { std::snprintf(out, size, "%s", value); }

// A value as written: cut at the first CR or LF, so a text from the
// provider cannot add lines of its own to the file.
std::string one_line(const char* text) {
    std::string s = text;
    size_t cut = s.find_first_of("\r\n");
    if (cut != std::string::npos) s.resize(cut);
    return s;
}

}  // namespace

// The text is bounded by size and needs no terminator. "preferred_port=7000\r\n" is copied up to
// the LF, loses its CR, and splits into the key "preferred_port" and the value "7000".
void netplay_network_settings_read_text(NetplayPageState* page, const char* text, size_t size) {
    size_t pos = 0;
    char line[kLineMax + 1];
    while (pos < size) {
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
        size_t end = nl ? static_cast<size_t>(nl - text) : size;
        // The rest of an over-long line is dropped with it.
        size_t len = end - pos;
        if (len > kLineMax) len = kLineMax;
        std::memcpy(line, text + pos, len);
        line[len] = '\0';
        // Moves on from the real line end, not from the capped length; otherwise the tail of a
        // 400-byte line would be parsed as a line of its own.
        pos = nl ? end + 1 : size;
        if (char* cr = std::strchr(line, '\r')) *cr = '\0';
        // Only the first '=' splits, so "lobby_url=a?b=c" keeps the value "a?b=c".
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const char* value = eq + 1;
        if (!*value) continue;
        if (std::strcmp(line, "lobby_url") == 0) {
            copy_value(page->lobby_url_edit, sizeof page->lobby_url_edit, value);
        } else if (std::strcmp(line, "preferred_ip") == 0) {
            // One key fills two fields: the remembered address and the host form's address.
            copy_value(page->preferred_ip, sizeof page->preferred_ip, value);
            copy_value(page->host_ip, sizeof page->host_ip, value);
        } else if (std::strcmp(line, "preferred_port") == 0) {
            copy_value(page->host_port, sizeof page->host_port, value);
        }
    }
}

std::string netplay_network_settings_text(const NetplayPageState* page) {
    // Until an address has been remembered, the one in the host form is stored. An empty field is
    // written as "key=" with no value, which the parser skips on the next load.
    const char* ip = page->preferred_ip[0] ? page->preferred_ip : page->host_ip;
    return "lobby_url=" + one_line(page->lobby_url_edit) + "\npreferred_ip=" + one_line(ip) +
           "\npreferred_port=" + one_line(page->host_port) + "\n";
}

void netplay_load_network_settings_at(LauncherState* s, const char* path) {
    if (!s || !path) return;
    std::string text;
    if (lkt_file_read(path, &text, kFileLimit) == kFileReadOk)
        netplay_network_settings_read_text(&s->netplay, text.data(), text.size());
    // Runs after a failed read too, so a URL already in the page state still reaches the provider.
    if (s->netplay_enabled && s->netplay.lobby_url_edit[0])
        netplay_notify<&NetplayOps::server_url_set>(s->netplay_ops, static_cast<const char*>(s->netplay.lobby_url_edit));
}

void netplay_load_network_settings(LauncherState* s) { netplay_load_network_settings_at(s, kNetworkSettingsPath); }

bool netplay_save_network_settings_at(const LauncherState* s, const char* path) {
    if (!s || !path) return false;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // The error_code form reports failure without throwing. A bare file name has no parent, so
    // there is no folder to create.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!lkt_file_write(path, netplay_network_settings_text(&s->netplay))) {
        std::fprintf(stderr, "[netplay] cannot save %s; the values are kept for this run only\n", path);
        return false;
    }
    return true;
}

bool netplay_save_network_settings(const LauncherState* s) {
    return netplay_save_network_settings_at(s, kNetworkSettingsPath);
}

void netplay_open_network_settings(LauncherState* s) {
    if (!s) return;
    netplay_copy_text(s->netplay.lobby_url_edit, sizeof s->netplay.lobby_url_edit,
                      netplay_call<&NetplayOps::server_url_get>(s->netplay_ops, static_cast<const char*>(nullptr)));
    s->netplay.network_settings_open = true;
}

bool netplay_network_settings_save(LauncherState* s) {
    if (!s || !s->netplay.lobby_url_edit[0]) return false;
    netplay_notify<&NetplayOps::server_url_set>(s->netplay_ops, static_cast<const char*>(s->netplay.lobby_url_edit));
    // The result is not used: when the file cannot be written, the new URL still applies to this
    // run and the connection goes ahead.
    netplay_save_network_settings(s);
    netplay_connect_lobby_server(s);
    s->netplay.network_settings_open = false;
    return true;
}

void netplay_network_settings_cancel(LauncherState* s) {
    if (!s) return;
    netplay_copy_text(s->netplay.lobby_url_edit, sizeof s->netplay.lobby_url_edit,
                      netplay_call<&NetplayOps::server_url_get>(s->netplay_ops, static_cast<const char*>(nullptr)));
    s->netplay.network_settings_open = false;
}

void netplay_draw_network_settings_dialog(LauncherState* s, const LauncherTheme& t) {
    if (!netplay_ready(s)) return;
    NetplayPageState& p = s->netplay;
    const char* title = "Network Settings";
    // Called every frame, so the popup is opened only when it is not open yet; the pivot of 0.5
    // puts the window's middle on the viewport's centre.
    if (p.network_settings_open && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(title, nullptr, 0)) return;
    // The flag can be cleared while the popup is up. CloseCurrentPopup acts on the popup being
    // drawn, so it has to be called between Begin and End.
    if (!p.network_settings_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    netplay_text(t.text_dim, "Lobby server URL");
    ImGui::SetNextItemWidth(440);
    // With this flag the call returns true on Enter, not on each edit; the typed text is in the
    // buffer either way.
    const bool entered = ImGui::InputText("##lobby_server_url", p.lobby_url_edit, sizeof p.lobby_url_edit,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    if (netplay_button("Cancel", 120)) {
        netplay_network_settings_cancel(s);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // One stored value decides both BeginDisabled and EndDisabled, so the pair matches.
    const bool can_save = p.lobby_url_edit[0] != '\0';
    if (!can_save) ImGui::BeginDisabled();
    const bool save = netplay_button("Save", 120);
    if (!can_save) ImGui::EndDisabled();
    // Enter works like Save but passes by the disabled button, so it needs its own check for an
    // empty URL.
    if ((save || (entered && can_save)) && netplay_network_settings_save(s)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
