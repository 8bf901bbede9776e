#include "features/shell/frame/hotkey_router.h"

namespace talemo::shell {

int modOfCode(const QString& code) {
    if (code == u"ControlLeft" || code == u"ControlRight") return kModCtrl;
    if (code == u"AltLeft" || code == u"AltRight") return kModAlt;
    if (code == u"ShiftLeft" || code == u"ShiftRight") return kModShift;
    return 0;
}

bool isMouseCode(const QString& code) {
    return code.startsWith(u"Mouse");
}

KeyCombo KeyCombo::parse(const QString& text) {
    KeyCombo combo;
    const QStringList parts = text.split(u'+');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == u"Ctrl") {
            combo.mask |= kModCtrl;
        } else if (part == u"Alt") {
            combo.mask |= kModAlt;
        } else if (part == u"Shift") {
            combo.mask |= kModShift;
        } else {
            combo.unknownModifier = true;
        }
    }
    combo.code = parts.isEmpty() ? QString() : parts.last();
    return combo;
}

const char* hotkeyActionName(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::mute:
            return "mute";
        case HotkeyAction::deafen:
            return "deafen";
        case HotkeyAction::afk:
            return "afk";
        case HotkeyAction::leave:
            return "leave";
    }
    return "mute";
}

bool HeldModifiers::update(const QString& code, bool down) {
    if (modOfCode(code) == 0) return false;
    if (down) {
        if (!held_.contains(code)) held_.append(code);
    } else {
        held_.removeAll(code);
    }
    return true;
}

int HeldModifiers::mask() const {
    int mask = 0;
    for (const QString& code : held_) mask |= modOfCode(code);
    return mask;
}

int HeldModifiers::maskWithout(const QString& code) const {
    int mask = 0;
    for (const QString& held : held_) {
        if (held != code) mask |= modOfCode(held);
    }
    return mask;
}

int HotkeyRouter::othersHeld(const QString& code) const {
    return modOfCode(code) != 0 ? held_.maskWithout(code) : held_.mask();
}

std::vector<HotkeyAction> HotkeyRouter::press(const QString& code, const HotkeyBindings& bindings,
                                              bool typing) {
    const int held = othersHeld(code);
    held_.update(code, true);
    std::vector<HotkeyAction> fired;
    for (const auto& [action, text] : bindings) {
        if (!text) continue;
        const KeyCombo combo = KeyCombo::parse(*text);
        if (combo.unknownModifier || combo.code != code) continue;
        if (combo.isModifierAlone() ? held != 0 : held != combo.mask) continue;
        if (active_.count(action)) continue;
        if (typing && !isMouseCode(combo.code) && (combo.mask & (kModCtrl | kModAlt)) == 0) continue;
        active_.insert(action);
        fired.push_back(action);
    }
    return fired;
}

void HotkeyRouter::release(const QString& code, const HotkeyBindings& bindings) {
    held_.update(code, false);
    const int bit = modOfCode(code);
    for (const auto& [action, text] : bindings) {
        if (!text) continue;
        const KeyCombo combo = KeyCombo::parse(*text);
        if (combo.code == code || (bit != 0 && (combo.mask & bit) != 0)) active_.erase(action);
    }
}

void HotkeyRouter::reset() {
    held_.clear();
    active_.clear();
}

}  // namespace talemo::shell
