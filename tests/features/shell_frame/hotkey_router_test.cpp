// The global hotkey router: which actions one key or button event fires.
#include <gtest/gtest.h>

#include "features/shell/frame/hotkey_router.h"

using namespace talemo::shell;

namespace {

HotkeyBindings bindMute(std::optional<QString> mute, std::optional<QString> deafen = std::nullopt) {
    return {{HotkeyAction::mute, std::move(mute)},
            {HotkeyAction::deafen, std::move(deafen)},
            {HotkeyAction::afk, std::nullopt},
            {HotkeyAction::leave, std::nullopt}};
}

// A script of events: "+Code" down, "-Code" up; "!" typing for the next down. Returns, per down event,
// the fired action names joined by ",".
QStringList run(HotkeyRouter& router, const HotkeyBindings& b, const QStringList& steps) {
    QStringList out;
    bool typing = false;
    for (const QString& step : steps) {
        if (step == u"!") {
            typing = true;
            continue;
        }
        const QString code = step.mid(1);
        if (step.startsWith(u'+')) {
            QStringList names;
            for (auto a : router.press(code, b, typing)) names << QString::fromLatin1(hotkeyActionName(a));
            out << names.join(u',');
            typing = false;
        } else {
            router.release(code, b);
        }
    }
    return out;
}

struct Row {
    const char* name;
    HotkeyBindings bindings;
    QStringList steps;
    QStringList fired;
};

}  // namespace

TEST(HotkeyRouter, Table) {
    const Row rows[] = {
        {"Ctrl+M fires once while held, again after releasing M",
         bindMute(QStringLiteral("Ctrl+KeyM")),
         {"+ControlLeft", "+KeyM", "+KeyM", "-KeyM", "+KeyM"},
         {"", "mute", "", "mute"}},
        {"releasing the modifier re-arms too",
         bindMute(QStringLiteral("Ctrl+KeyM")),
         {"+ControlLeft", "+KeyM", "-ControlLeft", "+ControlLeft", "+KeyM"},
         {"", "mute", "", "mute"}},
        {"a bare key with Shift held does not fire",
         bindMute(QStringLiteral("KeyM")),
         {"+ShiftLeft", "+KeyM"},
         {"", ""}},
        {"extra modifiers prevent a combination",
         bindMute(QStringLiteral("Ctrl+KeyM")),
         {"+AltLeft", "+ControlLeft", "+KeyM"},
         {"", "", ""}},
        {"modifier alone fires with nothing else held",
         bindMute(QStringLiteral("ControlLeft")),
         {"+ControlLeft"},
         {"mute"}},
        {"modifier alone does not fire with Alt held",
         bindMute(QStringLiteral("ControlLeft")),
         {"+AltLeft", "+ControlLeft"},
         {"", ""}},
        {"both Ctrl keys: still Ctrl after one is released",
         bindMute(QStringLiteral("Ctrl+KeyM")),
         {"+ControlLeft", "+ControlRight", "-ControlLeft", "+KeyM"},
         {"", "", "mute"}},
        {"a mouse button fires while typing", bindMute(QStringLiteral("Mouse4")), {"!", "+Mouse4"}, {"mute"}},
        {"a bare key does not fire while typing", bindMute(QStringLiteral("KeyM")), {"!", "+KeyM"}, {""}},
        {"Shift-only combinations do not fire while typing",
         bindMute(QStringLiteral("Shift+KeyM")),
         {"+ShiftLeft", "!", "+KeyM"},
         {"", ""}},
        {"Alt combinations fire while typing",
         bindMute(QStringLiteral("Alt+KeyM")),
         {"+AltLeft", "!", "+KeyM"},
         {"", "mute"}},
        {"two actions on one combination fire in binding order",
         bindMute(QStringLiteral("Ctrl+KeyM"), QStringLiteral("Ctrl+KeyM")),
         {"+ControlLeft", "+KeyM"},
         {"", "mute,deafen"}},
        {"an unknown modifier never matches",
         bindMute(QStringLiteral("Meta+KeyM")),
         {"+KeyM", "-KeyM", "+MetaLeft", "+KeyM"},
         {"", "", ""}},
        {"an absent binding never fires", bindMute(std::nullopt), {"+KeyM"}, {""}},
    };
    for (const auto& row : rows) {
        HotkeyRouter router;
        EXPECT_EQ(run(router, row.bindings, row.steps), row.fired) << row.name;
    }
}

TEST(HotkeyRouter, ResetForgetsHeldKeysAndModifiers) {
    HotkeyRouter router;
    const auto bare = bindMute(QStringLiteral("KeyM"));
    EXPECT_EQ(run(router, bare, {"+KeyM", "+KeyM"}), QStringList({"mute", ""}));
    router.reset();
    EXPECT_EQ(run(router, bare, {"+KeyM"}), QStringList({"mute"}));

    HotkeyRouter ctrl;
    const auto combo = bindMute(QStringLiteral("Ctrl+KeyM"));
    EXPECT_EQ(run(ctrl, combo, {"+ControlLeft", "+KeyM"}), QStringList({"", "mute"}));
    ctrl.reset();
    // Ctrl is still physically down, but the router forgot it: only a new Ctrl press counts.
    EXPECT_EQ(run(ctrl, combo, {"+KeyM", "-KeyM", "+ControlLeft", "+KeyM"}), QStringList({"", "", "mute"}));
}

TEST(HotkeyRouter, OthersHeldAndCombos) {
    HotkeyRouter router;
    router.press(QStringLiteral("ControlLeft"), {}, false);
    router.press(QStringLiteral("AltLeft"), {}, false);
    EXPECT_EQ(router.othersHeld(QStringLiteral("ControlLeft")), kModAlt);
    EXPECT_EQ(router.othersHeld(QStringLiteral("KeyM")), kModCtrl | kModAlt);
    EXPECT_EQ(router.heldMask(), kModCtrl | kModAlt);

    EXPECT_EQ(KeyCombo::parse(QStringLiteral("Ctrl+Shift+F5")), (KeyCombo{kModCtrl | kModShift, "F5"}));
    EXPECT_TRUE(KeyCombo::parse(QStringLiteral("ShiftRight")).isModifierAlone());
    EXPECT_FALSE(KeyCombo::parse(QStringLiteral("Ctrl+ShiftRight")).isModifierAlone());
    EXPECT_FALSE(talemo::preferences::namesOnlyModifierWords(QStringLiteral("Meta+KeyM")));
    EXPECT_EQ(modOfCode(QStringLiteral("MetaLeft")), 0);
    EXPECT_TRUE(isMouseCode(QStringLiteral("Mouse3")));
}

TEST(DesktopShortcut, ABindingIsOfferedWithItsTriggerAndTheKeysItStandsFor) {
    struct Case {
        const char* text;
        std::optional<DesktopShortcut> shortcut;
    };
    const Case cases[] = {
        {"Ctrl+KeyM", DesktopShortcut{"CTRL+m", {"ControlLeft", "KeyM"}}},
        {"Ctrl+Alt+Shift+Digit5",
         DesktopShortcut{"CTRL+ALT+SHIFT+5", {"ControlLeft", "AltLeft", "ShiftLeft", "Digit5"}}},
        {"F8", DesktopShortcut{"F8", {"F8"}}},
        {"Alt+PageUp", DesktopShortcut{"ALT+Page_Up", {"AltLeft", "PageUp"}}},
        {"Shift+Numpad3", DesktopShortcut{"SHIFT+KP_3", {"ShiftLeft", "Numpad3"}}},
        // Keys that type are left for the user to pick in the desktop's dialog; so is a modifier alone.
        {"Space", DesktopShortcut{"", {"Space"}}},
        {"KeyV", DesktopShortcut{"", {"KeyV"}}},
        {"Minus", DesktopShortcut{"", {"Minus"}}},
        {"ControlLeft", DesktopShortcut{"", {"ControlLeft"}}},
        // A key without a name here still stands for itself.
        {"Ctrl+IntlRo", DesktopShortcut{"", {"ControlLeft", "IntlRo"}}},
        // Mouse buttons and combinations that cannot be pressed have no desktop form.
        {"Mouse4", std::nullopt},
        {"Ctrl+Mouse3", std::nullopt},
        {"Meta+KeyA", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(desktopShortcutOf(QString::fromLatin1(c.text)), c.shortcut);
    }
}
