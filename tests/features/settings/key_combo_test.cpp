// The key vocabulary: combination texts, labels, the reserved tables, bindings and the codes of key events.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/platform/global_hooks.h"
#include "core/platform/key_scan_codes.h"
#include "features/preferences/keys/key_binding.h"
#include "features/preferences/keys/key_combo.h"

using namespace talemo;
using namespace talemo::preferences;

TEST(KeyComboTable, ParseAndFormat) {
    struct Case {
        const char* text;
        int mods;
        const char* code;
        const char* formatted;
    };
    const Case cases[] = {
        {"Shift+Alt+Ctrl+F5", preferences::kModCtrl | preferences::kModAlt | preferences::kModShift, "F5",
         "Ctrl+Alt+Shift+F5"},
        {"Ctrl+Ctrl+KeyA", preferences::kModCtrl, "KeyA", "Ctrl+KeyA"},
        {"ctrl+KeyA", 0, "KeyA", "KeyA"},
        {"", 0, "", ""},
        {"Win+KeyD", 0, "KeyD", "KeyD"},
        {"KeyA+Ctrl", 0, "Ctrl", "Ctrl"},
        {"Ctrl+", preferences::kModCtrl, "", "Ctrl+"},
        {"Alt+Mouse3", preferences::kModAlt, "Mouse3", "Alt+Mouse3"},
        {"ControlLeft", 0, "ControlLeft", "ControlLeft"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const preferences::KeyCombo combo = preferences::KeyCombo::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(combo.mods, c.mods);
        EXPECT_EQ(combo.code, QString::fromLatin1(c.code));
        EXPECT_EQ(combo.format(), QString::fromLatin1(c.formatted));
        EXPECT_EQ(combo.toString(), combo.format());
    }
    const preferences::KeyCombo a = preferences::KeyCombo::parse(u"Ctrl+Shift+KeyA");
    const preferences::KeyCombo b = preferences::KeyCombo::parse(u"Shift+Ctrl+KeyA");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(preferences::KeyCombo::parse(u"ControlLeft"), preferences::KeyCombo::parse(u"ControlRight"));
}

TEST(KeyComboTable, KindsOfCombination) {
    EXPECT_TRUE(preferences::KeyCombo::parse(u"ControlLeft").isModifierAlone());
    EXPECT_FALSE(preferences::KeyCombo::parse(u"Ctrl+ControlLeft").isModifierAlone());
    EXPECT_FALSE(preferences::KeyCombo::parse(u"MetaLeft").isModifierAlone());
    EXPECT_TRUE(preferences::KeyCombo::parse(u"KeyA").isPrintable());
    EXPECT_TRUE(preferences::KeyCombo::parse(u"Digit0").isPrintable());
    EXPECT_FALSE(preferences::KeyCombo::parse(u"Shift+KeyA").isPrintable());
    EXPECT_FALSE(preferences::KeyCombo::parse(u"Numpad1").isPrintable());
    EXPECT_FALSE(preferences::KeyCombo::parse(u"Space").isPrintable());
    EXPECT_TRUE(preferences::KeyCombo::parse(u"Mouse4").isMouse());
    EXPECT_EQ(preferences::modOfCode(u"AltRight"), preferences::kModAlt);
    EXPECT_EQ(preferences::modOfCode(u"MetaLeft"), 0);
    EXPECT_TRUE(preferences::isMetaCode(u"MetaRight"));
    EXPECT_EQ(preferences::mouseButtonFromCode(u"Mouse3"), 3);
    EXPECT_EQ(preferences::mouseButtonFromCode(u"MouseX"), std::nullopt);
    EXPECT_EQ(preferences::mouseButtonFromCode(u"KeyM"), std::nullopt);
    EXPECT_TRUE(preferences::namesOnlyModifierWords(u"Ctrl+Alt+KeyM"));
    EXPECT_TRUE(preferences::namesOnlyModifierWords(u"KeyM"));
    EXPECT_FALSE(preferences::namesOnlyModifierWords(u"Meta+KeyM"));
    EXPECT_FALSE(preferences::namesOnlyModifierWords(u"ctrl+KeyM"));
}

TEST(KeyComboTable, ReservedCombinations) {
    struct Case {
        const char* text;
        std::optional<QString> windows;
        std::optional<QString> linux;
    };
    const Case cases[] = {
        {"MetaRight", QStringLiteral("Win"), QStringLiteral("Super")},
        {"Ctrl+MetaLeft", QStringLiteral("Win"), QStringLiteral("Super")},
        {"Ctrl+Alt+Shift+Delete", QStringLiteral("Ctrl + Alt + Shift + Delete"),
         QStringLiteral("Ctrl + Alt + Shift + Delete")},
        {"Ctrl+Alt+Tab", QStringLiteral("Ctrl + Alt + Tab"), QStringLiteral("Ctrl + Alt + Tab")},
        {"Alt+Shift+F4", QStringLiteral("Alt + Shift + F4"), QStringLiteral("Alt + Shift + F4")},
        {"Ctrl+Escape", QStringLiteral("Ctrl + Esc"), std::nullopt},
        {"Shift+Escape", std::nullopt, std::nullopt},
        {"Ctrl+Delete", std::nullopt, std::nullopt},
        {"Tab", std::nullopt, std::nullopt},
        {"Ctrl+Alt+F3", std::nullopt, QStringLiteral("Ctrl + Alt + F3")},
        {"Ctrl+Alt+F13", std::nullopt, std::nullopt},
        {"Ctrl+Alt+Backspace", std::nullopt, QStringLiteral("Ctrl + Alt + Backspace")},
        {"Ctrl+Alt+ArrowLeft", std::nullopt, QStringLiteral("Ctrl + Alt + \u2190")},
        {"Alt+ArrowLeft", std::nullopt, std::nullopt},
        {"Ctrl+KeyM", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const preferences::KeyCombo combo = preferences::KeyCombo::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(preferences::windowsReserved(combo), c.windows);
        EXPECT_EQ(preferences::linuxReserved(combo), c.linux);
        EXPECT_EQ(preferences::systemReserved(combo), c.windows ? c.windows : c.linux);
    }
}

TEST(KeyComboTable, Labels) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Mouse0", u"Mouse Left"},
        {u"Mouse1", u"Mouse Middle"},
        {u"Mouse3", u"Mouse Back (X1)"},
        {u"Mouse4", u"Mouse Forward (X2)"},
        {u"Mouse7", u"Mouse7"},
        {u"MouseX", u"MouseX"},
        {u"KeyA", u"A"},
        {u"Digit7", u"7"},
        {u"Numpad5", u"Num 5"},
        {u"NumpadAdd", u"Num +"},
        {u"NumpadEnter", u"Num Enter"},
        {u"PrintScreen", u"Print Screen"},
        {u"Backslash", u"\\"},
        {u"Backquote", u"`"},
        {u"ControlRight", u"Right Ctrl"},
        {u"MetaLeft", u"Left Meta"},
        {u"Escape", u"Esc"},
        {u"ArrowUp", u"\u2191"},
        {u"F5", u"F5"},
        {u"Insert", u"Insert"},
        {u"", u""},
    };
    for (const auto& [code, label] : cases)
        EXPECT_EQ(preferences::labelForCode(code), QString::fromUtf16(label))
            << QString::fromUtf16(code).toStdString();
}

TEST(KeyComboTable, Bindings) {
    const preferences::KeyBinding mouse = preferences::bindingFromCode(u"Ctrl+Mouse1");
    EXPECT_EQ(mouse.label, QStringLiteral("Ctrl + Mouse Middle"));
    EXPECT_EQ(mouse.desktopMouseButton, 3);
    EXPECT_EQ(mouse.desktopKeycode, std::nullopt);
    const preferences::KeyBinding left = preferences::bindingFromCode(u"Mouse0");
    EXPECT_EQ(left.desktopMouseButton, std::nullopt);
    EXPECT_EQ(left.desktopKeycode, std::nullopt);
    const preferences::KeyBinding pause = preferences::bindingFromCode(u"Ctrl+Pause");
    EXPECT_EQ(pause.desktopKeycode, std::nullopt);
    EXPECT_EQ(pause.desktopMouseButton, std::nullopt);
    EXPECT_EQ(preferences::bindingFromCode(u"Alt+Mouse3").label, QStringLiteral("Alt + Mouse Back (X1)"));
    // Modifiers in any order name the same main key; the text itself stays as it was written.
    const preferences::KeyBinding shuffled = preferences::bindingFromCode(u"Shift+Ctrl+KeyM");
    EXPECT_EQ(shuffled.code, QStringLiteral("Shift+Ctrl+KeyM"));
    EXPECT_EQ(shuffled.label, QStringLiteral("Ctrl + Shift + M"));
    EXPECT_EQ(shuffled.desktopKeycode, 50);
    // Keys the host never reports have no hook keycode; the ones it does report have one.
    EXPECT_EQ(preferences::bindingFromCode(u"F13").desktopKeycode, std::nullopt);
    EXPECT_EQ(preferences::bindingFromCode(u"ControlRight").desktopKeycode, 3613);
    EXPECT_EQ(preferences::bindingFromCode(u"ArrowUp").desktopKeycode, 57416);
    EXPECT_EQ(preferences::bindingFromCode(u"NumpadDivide").desktopKeycode, 3637);
    EXPECT_EQ(preferences::bindingFromCode(u"F8").toJson().dump(),
              R"({"code":"F8","label":"F8","desktopKeycode":66,"desktopMouseButton":null})");
}

// Every key of the hook keycode table is one the host reports, under the same name, and no other: the host
// writes extended keys as 0xE000 plus the code where the table adds 0x0E00 (right Ctrl 0xE01D and 3613).
TEST(KeyComboTable, TheHookKeysAreTheKeysTheHostReports) {
    int known = 0;
    for (int evdev = 1; evdev < 256; ++evdev) {
        const int scan = platform::scanCodeOfEvdev(evdev);
        if (scan == 0) continue;
        const auto code = platform::webCodeFromHookCode(scan);
        if (!code) continue;
        ++known;
        const auto keycode = preferences::uiohookForCode(*code);
        ASSERT_TRUE(keycode) << code->toStdString();
        const int hostForm = (*keycode & 0xFF00) == 0x0E00 ? 0xE000 | (*keycode & 0xFF) : *keycode;
        EXPECT_EQ(hostForm, scan) << code->toStdString();
        EXPECT_EQ(preferences::codeForNativeScanCode(static_cast<quint32>(evdev + 8)), code);
    }
    EXPECT_EQ(known, 102);
    for (const char16_t* gone : {u"F13", u"F24", u"Pause", u"IntlBackslash"}) {
        EXPECT_EQ(preferences::uiohookForCode(gone), std::nullopt) << QString::fromUtf16(gone).toStdString();
    }
}

TEST(KeyComboTable, KeyEventsNameTheKeyPosition) {
    // The scan code wins over the key the layout gives (the Cyrillic letter on the key M).
    const QKeyEvent cyrillic(QEvent::KeyPress, 0x44c, Qt::NoModifier, 50 + 8, 0, 0);
    EXPECT_EQ(preferences::codeForKeyEvent(cyrillic), QStringLiteral("KeyM"));
    const QKeyEvent rightCtrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 97 + 8, 0, 0);
    EXPECT_EQ(preferences::codeForKeyEvent(rightCtrl), QStringLiteral("ControlRight"));
    // Without a scan code in the table, the Qt key of one of the logical codes.
    const QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(preferences::codeForKeyEvent(up), QStringLiteral("ArrowUp"));
    const QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier, 200, 0, 0);
    EXPECT_EQ(preferences::codeForKeyEvent(f9), QStringLiteral("F9"));
    const QKeyEvent unknown(QEvent::KeyPress, Qt::Key_Pause, Qt::NoModifier);
    EXPECT_EQ(preferences::codeForKeyEvent(unknown), std::nullopt);
    const QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier);
    EXPECT_EQ(preferences::codeForKeyEvent(minus), std::nullopt);
    const QKeyEvent minusKey(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, 12 + 8, 0, 0);
    EXPECT_EQ(preferences::codeForKeyEvent(minusKey), QStringLiteral("Minus"));
}
