#include "core/platform/global_hooks.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <array>
#include <memory>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/platform/native_modal.h"

namespace talemo::platform {
namespace {

struct KeyName {
    std::int64_t code;
    const char* name;
};

constexpr std::array<KeyName, 102> kKeyNames = {{
    {0x39, "Space"},
    {0x01, "Escape"},
    {0x1C, "Enter"},
    {0x0F, "Tab"},
    {0x0E, "Backspace"},
    {0x3A, "CapsLock"},
    {0x2A, "ShiftLeft"},
    {0x36, "ShiftRight"},
    {0x1D, "ControlLeft"},
    {0xE01D, "ControlRight"},
    {0x38, "AltLeft"},
    {0xE038, "AltRight"},
    {0xE05B, "MetaLeft"},
    {0xE05C, "MetaRight"},
    {0x1E, "KeyA"},
    {0x30, "KeyB"},
    {0x2E, "KeyC"},
    {0x20, "KeyD"},
    {0x12, "KeyE"},
    {0x21, "KeyF"},
    {0x22, "KeyG"},
    {0x23, "KeyH"},
    {0x17, "KeyI"},
    {0x24, "KeyJ"},
    {0x25, "KeyK"},
    {0x26, "KeyL"},
    {0x32, "KeyM"},
    {0x31, "KeyN"},
    {0x18, "KeyO"},
    {0x19, "KeyP"},
    {0x10, "KeyQ"},
    {0x13, "KeyR"},
    {0x1F, "KeyS"},
    {0x14, "KeyT"},
    {0x16, "KeyU"},
    {0x2F, "KeyV"},
    {0x11, "KeyW"},
    {0x2D, "KeyX"},
    {0x15, "KeyY"},
    {0x2C, "KeyZ"},
    {0x02, "Digit1"},
    {0x03, "Digit2"},
    {0x04, "Digit3"},
    {0x05, "Digit4"},
    {0x06, "Digit5"},
    {0x07, "Digit6"},
    {0x08, "Digit7"},
    {0x09, "Digit8"},
    {0x0A, "Digit9"},
    {0x0B, "Digit0"},
    {0x3B, "F1"},
    {0x3C, "F2"},
    {0x3D, "F3"},
    {0x3E, "F4"},
    {0x3F, "F5"},
    {0x40, "F6"},
    {0x41, "F7"},
    {0x42, "F8"},
    {0x43, "F9"},
    {0x44, "F10"},
    {0x57, "F11"},
    {0x58, "F12"},
    {0xE048, "ArrowUp"},
    {0xE050, "ArrowDown"},
    {0xE04B, "ArrowLeft"},
    {0xE04D, "ArrowRight"},
    {0xE052, "Insert"},
    {0xE053, "Delete"},
    {0xE047, "Home"},
    {0xE04F, "End"},
    {0xE049, "PageUp"},
    {0xE051, "PageDown"},
    {0x52, "Numpad0"},
    {0x4F, "Numpad1"},
    {0x50, "Numpad2"},
    {0x51, "Numpad3"},
    {0x4B, "Numpad4"},
    {0x4C, "Numpad5"},
    {0x4D, "Numpad6"},
    {0x47, "Numpad7"},
    {0x48, "Numpad8"},
    {0x49, "Numpad9"},
    {0xE035, "NumpadDivide"},
    {0x37, "NumpadMultiply"},
    {0x4A, "NumpadSubtract"},
    {0x4E, "NumpadAdd"},
    {0xE01C, "NumpadEnter"},
    {0x53, "NumpadDecimal"},
    {0x0C, "Minus"},
    {0x0D, "Equal"},
    {0x1A, "BracketLeft"},
    {0x1B, "BracketRight"},
    {0x2B, "Backslash"},
    {0x27, "Semicolon"},
    {0x28, "Quote"},
    {0x29, "Backquote"},
    {0x33, "Comma"},
    {0x34, "Period"},
    {0x35, "Slash"},
    {0x45, "NumLock"},
    {0x46, "ScrollLock"},
    {0xE037, "PrintScreen"},
}};

bool isEditable(const QWidget* w) {
    if (auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return !spin->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
    // Our own text fields say so with the input-method hint Qt gives every editable widget.
    return w->testAttribute(Qt::WA_InputMethodEnabled);
}

}  // namespace

GlobalKeyboardHook& GlobalKeyboardHook::instance() {
    static auto* hook = new GlobalKeyboardHook;
    return *hook;
}

void HookAvailability::set(std::optional<GlobalKeysUnavailable> unavailable) {
    if (unavailable == unavailable_) return;
    unavailable_ = std::move(unavailable);
    if (unavailable_) logging::AppLogger::root().warning(logArea_ + unavailable_->reason);
    changes_.add(unavailable_);
}

GlobalKeysUnavailable HookAvailability::fromError(const QVariant& details) {
    const QString reason = details.toMap().value(QStringLiteral("reason")).toString();
    return GlobalKeysUnavailable{reason.isEmpty() ? QStringLiteral("unavailable") : reason};
}

GlobalKeyboardHook::GlobalKeyboardHook() {
    events_.setActivityHooks([this] { listenToHost(); },
                             [this] {
                                 host_.reset();
                                 availability_.set(std::nullopt);
                             });
}

void GlobalKeyboardHook::listenToHost() {
    QVariantList shortcuts;
    for (const GlobalShortcut& shortcut : shortcuts_) {
        shortcuts.push_back(QVariantMap{{QStringLiteral("id"), shortcut.id},
                                        {QStringLiteral("description"), shortcut.description},
                                        {QStringLiteral("trigger"), shortcut.trigger},
                                        {QStringLiteral("keys"), shortcut.keys}});
    }
    availability_.set(std::nullopt);
    host_ = NativeChannels::instance().listen(
        QStringLiteral("talemo/keyboard_hook"), QVariantMap{{QStringLiteral("shortcuts"), shortcuts}}, {},
        [this](const ChannelEvent& e) {
            if (e.kind == ChannelEvent::Kind::Error) {
                availability_.set(HookAvailability::fromError(e.error.details));
                return;
            }
            if (e.kind != ChannelEvent::Kind::Data) return;
            if (auto event = parse(e.data)) events_.add(*event);
        });
}

void GlobalKeyboardHook::setShortcuts(std::vector<GlobalShortcut> shortcuts) {
    if (shortcuts == shortcuts_) return;
    shortcuts_ = std::move(shortcuts);
    if (events_.listenerCount() > 0) listenToHost();
}

QCoro::Task<> GlobalKeyboardHook::prepare() {
    co_return;
}

std::optional<KeyboardHookEvent> GlobalKeyboardHook::parse(const QVariant& event) {
    if (!isChannelMap(event)) return std::nullopt;
    const QVariantMap m = event.toMap();
    const auto code = channelInteger(m.value(QStringLiteral("code")));
    const auto down = channelFlag(m.value(QStringLiteral("down")));
    if (!code || !down) return std::nullopt;
    return KeyboardHookEvent{*code, *down, channelText(m.value(QStringLiteral("webCode")))};
}

GlobalMouseHook& GlobalMouseHook::instance() {
    static auto* hook = new GlobalMouseHook;
    return *hook;
}

GlobalMouseHook::GlobalMouseHook() {
    events_.setActivityHooks(
        [this] {
            availability_.set(std::nullopt);
            host_ = NativeChannels::instance().listen(
                QStringLiteral("talemo/mouse_hook"), {}, {}, [this](const ChannelEvent& e) {
                    if (e.kind == ChannelEvent::Kind::Error) {
                        availability_.set(HookAvailability::fromError(e.error.details));
                        return;
                    }
                    if (e.kind != ChannelEvent::Kind::Data) return;
                    if (auto event = parse(e.data)) events_.add(*event);
                });
        },
        [this] {
            host_.reset();
            availability_.set(std::nullopt);
        });
}

std::optional<MouseHookEvent> GlobalMouseHook::parse(const QVariant& event) {
    if (!isChannelMap(event)) return std::nullopt;
    const QVariantMap m = event.toMap();
    const auto button = channelInteger(m.value(QStringLiteral("button")));
    const auto down = channelFlag(m.value(QStringLiteral("down")));
    if (!button || !down) return std::nullopt;
    return MouseHookEvent{*button, *down};
}

std::optional<QString> webCodeFromHookCode(std::int64_t code) {
    for (const auto& key : kKeyNames) {
        if (key.code == code) return QString::fromLatin1(key.name);
    }
    return std::nullopt;
}

std::optional<QString> hookEventWebCode(const KeyboardHookEvent& event) {
    if (event.webCode) return event.webCode;
    return webCodeFromHookCode(event.code);
}

HooksPhase GlobalHooks::build() {
    auto subscription = std::make_shared<Broadcast<bool>::Subscription>(
        NativeModal::suspendedChanges().listen([this, alive = aliveToken()](const bool& suspended) {
            if (alive) setState(suspended ? HooksPhase::suspended : HooksPhase::mounted);
        }));
    ref().onDispose([subscription] { subscription->reset(); });
    return NativeModal::hooksSuspended() ? HooksPhase::suspended : HooksPhase::mounted;
}

const state::NotifierProvider<GlobalHooks> globalHooksProvider("globalHooksProvider");

bool editableHasFocus() {
    const QWidget* focus = QApplication::focusWidget();
    for (const QWidget* w = focus; w; w = w->parentWidget()) {
        if (isEditable(w)) return true;
    }
    return false;
}

}  // namespace talemo::platform
