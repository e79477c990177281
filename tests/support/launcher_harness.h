// Headless harness for launcher drawing code: an ImGui context with the real
// theme and font atlas but no window and no renderer, a fixed display size
// and frame time, a record of every text that passed through lkt_ui_text in
// the last frame with the item drawn right after it, and clicks delivered
// through io.MousePos / io.MouseDown over the following frames.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher.h"
#include "launcher/core/theme.h"
#include "launcher/pages/page_kit.h"

class LauncherHarness {
public:
    struct Shown {
        std::string text;
        ImGuiID before_id = 0;  // last item when the text passed the hook
        bool has_rect = false;
        ImRect rect;            // the item submitted after the text
        ImVec2 at;              // the layout cursor when the text passed the hook
        ImVec4 colour;          // the text colour when the text passed the hook
        ImVec2 cursor;          // where the next item starts (screen position)
    };

    explicit LauncherHarness(float scale = 1.0f, ImVec2 display = ImVec2(1280, 720))
        : display_(display), theme_(theme_default()) {
        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        fonts_ = theme_find_fonts();
        theme_build_fonts(theme_, scale, fonts_.main.c_str(), fonts_.merge.c_str(), fonts_.symbols.c_str(),
                          fonts_.emoji.c_str());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        lkt_ui_text_set_sink(&LauncherHarness::sink, this);
    }
    ~LauncherHarness() {
        lkt_ui_text_set_sink(nullptr, nullptr);
        ImGui::DestroyContext(context_);
    }
    LauncherHarness(const LauncherHarness&) = delete;
    LauncherHarness& operator=(const LauncherHarness&) = delete;

    const LauncherTheme& theme() const { return theme_; }
    const LauncherFontPaths& fonts() const { return fonts_; }

    // One pass: input for this frame, NewFrame, the body, Render.
    void frame(const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display_;
        io.DeltaTime = delta_;
        if (click_frames_ > 0) {
            io.MousePos = click_pos_;
            io.MouseDown[click_button_] = click_frames_ == 2;  // down, then up a pass later
            --click_frames_;
        } else {
            io.MouseDown[0] = false;
            if (hovering_) io.MousePos = click_pos_;
        }
        // A pressed key maps to its own index for the pass down and the pass up;
        // keys a test sets itself are left alone.
        if (key_frames_ > 0) {
            io.KeyMap[key_] = key_;
            io.KeysDown[key_] = key_frames_ == 2;
            --key_frames_;
        }
        if (!typing_.empty()) {
            io.AddInputCharactersUTF8(typing_.c_str());
            typing_.clear();
        }
        shown_.clear();
        ImGui::NewFrame();
        body();
        settle();
        ImGui::Render();
    }

    // Texts shown in the last frame, in drawing order.
    const std::vector<Shown>& shown() const { return shown_; }
    bool showed(const std::string& text) const { return find(text) != nullptr; }

    // The item drawn right after the first text equal to `text` in the last
    // frame (for a button, the button itself), or null.
    const Shown* find(const std::string& text) const {
        for (const Shown& s : shown_)
            if (s.text == text) return &s;
        return nullptr;
    }

    // Presses and releases the left button at the centre of the item shown
    // after `text` over the next two frames. False when no such item.
    bool click(const std::string& text) {
        const Shown* s = find(text);
        if (!s || !s->has_rect) return false;
        click_at(s->rect.GetCenter());
        return true;
    }
    void click_at(ImVec2 pos, int button = 0) {
        click_pos_ = pos;
        click_frames_ = 2;
        click_button_ = button;
        hovering_ = false;
    }
    // Presses and releases a button a few pixels inside the spot where the
    // layout cursor stood when `text` passed the hook: for a widget whose
    // label is its own text (buttons, selectables, rows), that is the widget
    // itself, whatever is drawn after it.
    bool click_text(const std::string& text, int button = 0) {
        const Shown* s = find(text);
        if (!s) return false;
        click_at(ImVec2(s->at.x + 4, s->at.y + 4), button);
        return true;
    }
    // The right button where `text` was drawn.
    bool right_click(const std::string& text) { return click_text(text, 1); }
    // Keeps the mouse over the item shown after `text` from the next frame on.
    bool hover(const std::string& text) {
        const Shown* s = find(text);
        if (!s || !s->has_rect) return false;
        click_pos_ = s->rect.GetCenter();
        hovering_ = true;
        return true;
    }
    // Characters typed into the focused field on the next frame.
    void type(const std::string& text) { typing_ = text; }
    // A key pressed on the next frame and released on the one after.
    void press(ImGuiKey key) {
        key_ = key;
        key_frames_ = 2;
    }
    // Seconds each frame advances the UI clock (1/60 unless set).
    void set_delta(float seconds) { delta_ = seconds; }

    // Gives waiting texts the current last item now. ImGui::End() puts back
    // the last item from before the window began, so a body whose last text
    // labels the window's last item calls this before ending the window.
    void settle_now() { settle(); }

private:
    static void sink(const char* text, void* user) {
        auto* self = static_cast<LauncherHarness*>(user);
        self->settle();
        // The pages' end-of-item mark: waiting texts take the item just
        // drawn; the mark itself is not shown.
        if (std::strcmp(text, kPageItemDone) == 0) return;
        Shown s;
        s.text = text;
        s.before_id = ImGui::GetCurrentContext() ? GImGui->LastItemData.ID : 0;
        if (GImGui && GImGui->CurrentWindow) s.at = ImGui::GetCursorScreenPos();
        if (ImGui::GetCurrentContext()) {
            s.colour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
            if (GImGui->CurrentWindow) s.cursor = GImGui->CurrentWindow->DC.CursorPos;
        }
        self->shown_.push_back(s);
    }
    // Gives texts still waiting the last item, when one came after them.
    void settle() {
        if (!GImGui) return;
        const ImGuiLastItemData& last = GImGui->LastItemData;
        for (Shown& s : shown_) {
            if (s.has_rect || last.ID == 0 || last.ID == s.before_id) continue;
            s.has_rect = true;
            s.rect = last.Rect;
        }
    }

    ImGuiContext* context_ = nullptr;
    ImVec2 display_;
    LauncherTheme theme_;
    LauncherFontPaths fonts_;
    std::vector<Shown> shown_;
    ImVec2 click_pos_;
    int click_frames_ = 0;
    int click_button_ = 0;
    bool hovering_ = false;
    int key_ = 0;
    int key_frames_ = 0;
    std::string typing_;
    float delta_ = 1.0f / 60.0f;
};
