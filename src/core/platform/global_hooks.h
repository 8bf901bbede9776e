#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/platform/broadcast.h"
#include "core/state/notifier.h"

namespace talemo::platform {

// Global key and mouse-button input forwarded by the host ("talemo/keyboard_hook", "talemo/mouse_hook"),
// for push-to-talk and hotkeys that work while another program has the focus. The host forwards while the
// stream has listeners. Malformed events are dropped without a log line. UI thread only.

struct KeyboardHookEvent {
    std::int64_t code = 0;  // PC set-1 make code; extended keys 0xE000 + code
    bool down = false;
    std::optional<QString> webCode;  // a ready-made W3C `code` value, when the sender gives one
    friend bool operator==(const KeyboardHookEvent&, const KeyboardHookEvent&) = default;
};

struct MouseHookEvent {
    std::int64_t button = 0;  // 1 middle, 2 right, 3 first extra, 4 second extra
    bool down = false;
    friend bool operator==(const MouseHookEvent&, const MouseHookEvent&) = default;
};

// Why the host's global keys cannot hear keys pressed while another program has the focus: "wayland" (a
// Wayland desktop whose portal offers no GlobalShortcuts, or refused them), "noDisplay" (no X11 display),
// "unavailable" (any other refusal). Such keys still work while the client's window has the focus.
struct GlobalKeysUnavailable {
    QString reason;
    friend bool operator==(const GlobalKeysUnavailable&, const GlobalKeysUnavailable&) = default;
};

// One key binding offered to the desktop's own shortcut service (the Wayland portal): its id and
// description, the preferred trigger in the XDG shortcuts notation ("CTRL+m"; empty: the
// user picks one) and the W3C codes the host reports as pressed while the shortcut is held, modifiers first.
struct GlobalShortcut {
    QString id;
    QString description;
    QString trigger;
    QStringList keys;
    friend bool operator==(const GlobalShortcut&, const GlobalShortcut&) = default;
};

class GlobalKeyboardHook {
public:
    static GlobalKeyboardHook& instance();
    Broadcast<KeyboardHookEvent>& events() { return events_; }
    // The bindings the host offers to the desktop's shortcut service where raw input cannot serve; sent with
    // each listen (a change while listening listens again).
    void setShortcuts(std::vector<GlobalShortcut> shortcuts);
    // Set when the host said it cannot serve the keys (none while it serves or has not answered yet);
    // `unavailableChanges` tells each change.
    const std::optional<GlobalKeysUnavailable>& unavailable() const { return unavailable_; }
    Broadcast<std::optional<GlobalKeysUnavailable>>& unavailableChanges() { return unavailableChanges_; }
    // Completes at once on this platform.
    QCoro::Task<> prepare();
    // A map with an integer "code" and a bool "down" ("webCode" when it is a text); none otherwise.
    static std::optional<KeyboardHookEvent> parse(const QVariant& event);

private:
    GlobalKeyboardHook();
    void listenToHost();
    void setUnavailable(std::optional<GlobalKeysUnavailable> unavailable);
    Broadcast<KeyboardHookEvent> events_;
    Broadcast<std::optional<GlobalKeysUnavailable>> unavailableChanges_;
    std::optional<GlobalKeysUnavailable> unavailable_;
    std::vector<GlobalShortcut> shortcuts_;
    StreamSubscription host_;
};

class GlobalMouseHook {
public:
    static GlobalMouseHook& instance();
    Broadcast<MouseHookEvent>& events() { return events_; }
    static std::optional<MouseHookEvent> parse(const QVariant& event);

private:
    GlobalMouseHook();
    Broadcast<MouseHookEvent> events_;
    StreamSubscription host_;
};

// The W3C UI Events `code` of a set-1 make code ("KeyA" for 0x1E, "ControlRight" for 0xE01D); none for a
// code outside the table.
std::optional<QString> webCodeFromHookCode(std::int64_t code);
// The event's own webCode, else the table's name of its code.
std::optional<QString> hookEventWebCode(const KeyboardHookEvent& event);

enum class HooksPhase { mounted, suspended };

// `suspended` while a native modal dialog runs (NativeModal::hooksSuspended), else `mounted`.
class GlobalHooks : public state::Notifier<HooksPhase> {
public:
    HooksPhase build() override;
};
extern const state::NotifierProvider<GlobalHooks> globalHooksProvider;

// True when the widget with the keyboard focus is an editable text field or lies inside one.
bool editableHasFocus();

}  // namespace talemo::platform
