#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/platform/broadcast.h"
#include "core/state/notifier.h"

namespace talemo::platform {

// Global key and mouse-button input forwarded by the host ("talemo/keyboard_hook", "talemo/mouse_hook"),
// for push-to-talk and hotkeys that work while another program has the focus. The host forwards while the
// stream has listeners. Malformed events are dropped without a log line. UI thread only.

struct KeyboardHookEvent {
    // PC set-1 make code; extended keys 0xE000 + code. 0 when the host reports a desktop shortcut's
    // transition (the Wayland portal's trigger): the webCode is then one of the keys stored for the
    // shortcut, not a key the host heard.
    std::int64_t code = 0;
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

// Whether a hook's host can serve it: none while it serves or has not answered; `changes` tells each change.
class HookAvailability {
public:
    explicit HookAvailability(QString logArea) : logArea_(std::move(logArea)) {}
    const std::optional<GlobalKeysUnavailable>& unavailable() const { return unavailable_; }
    Broadcast<std::optional<GlobalKeysUnavailable>>& changes() { return changes_; }
    void set(std::optional<GlobalKeysUnavailable> unavailable);
    // The reason of a host's error event ("unavailable" when it names none).
    static GlobalKeysUnavailable fromError(const QVariant& details);

private:
    QString logArea_;
    std::optional<GlobalKeysUnavailable> unavailable_;
    Broadcast<std::optional<GlobalKeysUnavailable>> changes_;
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
    const std::optional<GlobalKeysUnavailable>& unavailable() const { return availability_.unavailable(); }
    Broadcast<std::optional<GlobalKeysUnavailable>>& unavailableChanges() { return availability_.changes(); }
    // Completes at once on this platform.
    QCoro::Task<> prepare();
    // A map with an integer "code" and a bool "down" ("webCode" when it is a text); none otherwise.
    static std::optional<KeyboardHookEvent> parse(const QVariant& event);

private:
    GlobalKeyboardHook();
    void listenToHost();
    Broadcast<KeyboardHookEvent> events_;
    HookAvailability availability_{QStringLiteral("globalHooks.unavailable: ")};
    std::vector<GlobalShortcut> shortcuts_;
    StreamSubscription host_;
};

class GlobalMouseHook {
public:
    static GlobalMouseHook& instance();
    Broadcast<MouseHookEvent>& events() { return events_; }
    // Set when the host said it cannot hear the buttons while another program has the focus (a Wayland
    // desktop has no form for them); none while it serves, has not answered, or nobody listens.
    const std::optional<GlobalKeysUnavailable>& unavailable() const { return availability_.unavailable(); }
    Broadcast<std::optional<GlobalKeysUnavailable>>& unavailableChanges() { return availability_.changes(); }
    static std::optional<MouseHookEvent> parse(const QVariant& event);

private:
    GlobalMouseHook();
    Broadcast<MouseHookEvent> events_;
    HookAvailability availability_{QStringLiteral("globalHooks.mouseUnavailable: ")};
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
