// The native modal guard and the global hooks: dialogs one after the other, the guard's report, a host
// that never answers, and the hook events' readers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoroTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <stdexcept>

#include "core/platform/audio_devices.h"
#include "core/platform/global_hooks.h"
#include "core/platform/native_modal.h"
#include "core/state/provider_container.h"
#include "log_capture.h"
#include "run_task.h"
#include "scripted_host.h"

using namespace talemo::platform;
using namespace std::chrono_literals;
using talemo::test::LogCapture;
using talemo::test::runTask;
using talemo::test::ScriptedHost;
using talemo::test::spinUntil;

namespace {

// A dialog that stays open until the test closes it.
struct OpenDialog {
    bool opened = false;
    bool closeNow = false;
    QCoro::Task<int> run(int result) {
        opened = true;
        co_await spinTask();
        co_return result;
    }
    QCoro::Task<> spinTask() {
        while (!closeNow) {
            auto pause = QCoro::sleepFor(5ms);
            co_await std::move(pause);
        }
    }
};

}  // namespace

TEST(NativeModal, DialogsRunOneAfterTheOtherBetweenBeginAndEnd) {
    ScriptedHost host;
    host.reply("talemo/native_modal", "begin");
    host.reply("talemo/native_modal", "end", QVariantMap{{"droppedInput", 0}, {"mutedTicks", 0}});
    std::vector<bool> suspended;
    auto sub = NativeModal::suspendedChanges().listen([&](const bool& v) { suspended.push_back(v); });
    OpenDialog first, second;
    LogCapture logs;
    auto a = NativeModal::run([&] { return first.run(1); });
    auto b = NativeModal::run([&] { return second.run(2); });
    ASSERT_TRUE(spinUntil([&] { return first.opened; }));
    EXPECT_TRUE(NativeModal::hooksSuspended());
    EXPECT_FALSE(second.opened);
    EXPECT_EQ(host.callsTo("talemo/native_modal", "begin").size(), 1U);
    first.closeNow = true;
    EXPECT_EQ(runTask(std::move(a)), 1);
    ASSERT_TRUE(spinUntil([&] { return second.opened; }));
    // The second "begin" only after the first "end".
    ASSERT_EQ(host.calls.size(), 3U);
    EXPECT_EQ(host.calls[1].method, "end");
    EXPECT_EQ(host.calls[2].method, "begin");
    second.closeNow = true;
    EXPECT_EQ(runTask(std::move(b)), 2);
    EXPECT_EQ(suspended, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(NativeModal::hooksSuspended());
    EXPECT_FALSE(logs.contains("nativeModal.guard.caught"));
}

TEST(NativeModal, WhatTheHostCaughtIsLoggedAndAFailedActionStillClosesTheGuard) {
    ScriptedHost host;
    host.reply("talemo/native_modal", "begin");
    host.reply("talemo/native_modal", "end", QVariantMap{{"droppedInput", 2}, {"ghostRecoveries", 9}});
    LogCapture logs;
    auto failing = NativeModal::run([]() -> QCoro::Task<> {
        auto pause = QCoro::sleepFor(1ms);
        co_await std::move(pause);
        throw std::runtime_error("dialog failed");
    });
    EXPECT_THROW(runTask(std::move(failing)), std::runtime_error);
    EXPECT_FALSE(NativeModal::hooksSuspended());
    EXPECT_TRUE(logs.has("nativeModal.guard.caught: droppedInput=2 mutedTicks=0 suspendTimedOut=false"));
    EXPECT_EQ(runTask(NativeModal::run([]() -> QCoro::Task<int> { co_return 7; })), 7) << "the next one runs";
}

TEST(NativeModal, WithoutAHostTheDialogStillRuns) {
    LogCapture logs;
    EXPECT_EQ(runTask(NativeModal::run([]() -> QCoro::Task<int> { co_return 3; })), 3);
    EXPECT_TRUE(logs.contains("nativeModal.begin.failed: "));
    EXPECT_TRUE(logs.contains("nativeModal.end.failed: "));
    EXPECT_FALSE(NativeModal::hooksSuspended());
}

TEST(NativeModal, AHostThatNeverAnswersDoesNotHoldTheHooksOrLaterDialogs) {
    std::vector<talemo::platform::ChannelResponder> held;  // answered never
    auto reg = NativeChannels::instance().registerMethodHandler(
        "talemo/native_modal", [&](const ChannelCall&, ChannelResponder r) { held.push_back(r); });
    const auto before = NativeModal::callTimeout();
    NativeModal::setCallTimeout(50ms);
    LogCapture logs;
    EXPECT_EQ(runTask(NativeModal::run([]() -> QCoro::Task<int> { co_return 1; })), 1);
    EXPECT_FALSE(NativeModal::hooksSuspended());
    EXPECT_EQ(runTask(NativeModal::run([]() -> QCoro::Task<int> { co_return 2; })), 2)
        << "not queued forever";
    EXPECT_EQ(logs.matching("nativeModal.begin.timedOut").size(), 2);
    EXPECT_EQ(logs.matching("nativeModal.end.timedOut").size(), 2);
    NativeModal::setCallTimeout(before);
    held.clear();
    QCoreApplication::processEvents();
}

TEST(NativeModal, DeviceChangesHeldBackDuringADialogAreMadeUpForWhenItCloses) {
    std::vector<QString> changes;
    auto sub =
        AudioDefaults::changes().listen([&](const AudioDeviceChange& c) { changes.push_back(c.toString()); });
    runTask(NativeModal::run([]() -> QCoro::Task<> { co_return; }));
    EXPECT_EQ(changes,
              (std::vector<QString>{"AudioDeviceChange(defaultChanged flow=all role=null id=null)"}));
}

TEST(NativeModal, TheHooksProviderFollowsTheGuard) {
    ScriptedHost host;
    host.reply("talemo/native_modal", "begin");
    host.reply("talemo/native_modal", "end");
    talemo::state::ProviderContainer container;
    std::vector<HooksPhase> phases;
    auto sub = container.listen(globalHooksProvider,
                                [&](const HooksPhase*, const HooksPhase& next) { phases.push_back(next); });
    EXPECT_EQ(container.read(globalHooksProvider), HooksPhase::mounted);
    runTask(NativeModal::run([]() -> QCoro::Task<> { co_return; }));
    EXPECT_EQ(phases, (std::vector<HooksPhase>{HooksPhase::suspended, HooksPhase::mounted}));
}

TEST(GlobalHooks, HookEventsAreReadStrictly) {
    struct Case {
        const char* name;
        QVariant event;
        std::optional<QString> webCode;  // none: dropped, or dropped marker below
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"KeyA", QVariantMap{{"code", 30}, {"down", true}}, QString("KeyA"), false},
        {"ControlRight", QVariantMap{{"code", 57373}, {"down", false}}, QString("ControlRight"), false},
        {"no name", QVariantMap{{"code", 91}, {"down", true}}, std::nullopt, false},
        {"64-bit code", QVariantMap{{"code", qlonglong(0x1E)}, {"down", true}}, QString("KeyA"), false},
        {"own webCode", QVariantMap{{"code", 30}, {"down", true}, {"webCode", "F13"}}, QString("F13"), false},
        {"code as text", QVariantMap{{"code", "30"}, {"down", true}}, std::nullopt, true},
        {"down as int", QVariantMap{{"code", 30}, {"down", 1}}, std::nullopt, true},
        {"not a map", QVariantList{30, true}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = GlobalKeyboardHook::parse(c.event);
        ASSERT_EQ(event.has_value(), !c.dropped);
        if (event) {
            EXPECT_EQ(hookEventWebCode(*event), c.webCode);
        }
    }
    EXPECT_EQ(GlobalMouseHook::parse(QVariantMap{{"button", 2}, {"down", true}}), (MouseHookEvent{2, true}));
    EXPECT_EQ(GlobalMouseHook::parse(QVariantMap{{"button", 2}, {"down", 1}}), std::nullopt);
}

TEST(GlobalHooks, TheHostForwardsWhileSomebodyListens) {
    ScriptedHost host;
    host.openStream("talemo/keyboard_hook");
    std::vector<KeyboardHookEvent> got;
    {
        auto sub = GlobalKeyboardHook::instance().events().listen(
            [&](const KeyboardHookEvent& e) { got.push_back(e); });
        EXPECT_EQ(host.streams["talemo/keyboard_hook"].listens.size(), 1U);
        host.emit("talemo/keyboard_hook", QVariantMap{{"code", 0x39}, {"down", true}});
        host.emit("talemo/keyboard_hook", QVariantMap{{"code", "x"}, {"down", true}});
        host.emit("talemo/keyboard_hook", QVariantMap{{"code", 0x39}, {"down", false}});
        ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    }
    EXPECT_EQ(host.streams["talemo/keyboard_hook"].cancels, 1);
    EXPECT_EQ(got[0], (KeyboardHookEvent{0x39, true, std::nullopt}));
    EXPECT_FALSE(got[1].down);
}

TEST(GlobalHooks, TheBindingsGoWithTheListenAndAHostThatCannotHearSaysWhy) {
    ScriptedHost host;
    host.openStream("talemo/keyboard_hook");
    auto& hook = GlobalKeyboardHook::instance();
    const GlobalShortcut talk{"ptt", "Push to talk", "CTRL+m", {"ControlLeft", "KeyM"}};
    hook.setShortcuts({talk});
    std::vector<std::optional<GlobalKeysUnavailable>> told;
    auto changes = hook.unavailableChanges().listen(
        [&](const std::optional<GlobalKeysUnavailable>& u) { told.push_back(u); });
    LogCapture logs;
    {
        auto sub = hook.events().listen([](const KeyboardHookEvent&) {});
        auto& stream = host.streams["talemo/keyboard_hook"];
        ASSERT_EQ(stream.listens.size(), 1U);
        const QVariantList sent = stream.listens[0].toMap().value("shortcuts").toList();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].toMap(), (QVariantMap{{"id", "ptt"},
                                                {"description", "Push to talk"},
                                                {"trigger", "CTRL+m"},
                                                {"keys", QStringList{"ControlLeft", "KeyM"}}}));
        // A change while listening listens again with the new bindings; the same ones do not.
        hook.setShortcuts({talk, {"mute", "Mute", "F8", {"F8"}}});
        hook.setShortcuts({talk, {"mute", "Mute", "F8", {"F8"}}});
        ASSERT_EQ(stream.listens.size(), 2U);
        EXPECT_EQ(stream.listens[1].toMap().value("shortcuts").toList().size(), 2);

        stream.sink.error("unavailable", "no portal", QVariantMap{{"reason", "wayland"}});
        ASSERT_TRUE(spinUntil([&] { return hook.unavailable().has_value(); }));
        EXPECT_EQ(hook.unavailable()->reason, "wayland");
        EXPECT_TRUE(logs.contains("globalHooks.unavailable: wayland"));
    }
    // Nobody listens: nothing is known about the host any more.
    EXPECT_FALSE(hook.unavailable().has_value());
    EXPECT_EQ(told.size(), 2U);
    hook.setShortcuts({});
}

TEST(GlobalHooks, EditableFocusIsToldApartFromOtherWidgets) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* readOnly = new QLineEdit;
    readOnly->setReadOnly(true);
    auto* button = new QPushButton("b");
    layout->addWidget(edit);
    layout->addWidget(readOnly);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == edit; }, 2s));
    EXPECT_TRUE(editableHasFocus());
    button->setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == button; }, 2s));
    EXPECT_FALSE(editableHasFocus());
    readOnly->setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == readOnly; }, 2s));
    EXPECT_FALSE(editableHasFocus());
}
