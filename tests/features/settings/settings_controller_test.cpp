// The settings controller: preload, hydration, setters with their clamps and skip rules, and writes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/platform/preferences.h"
#include "core/platform/queued_prefs_store.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/preferences/local_name.h"
#include "features/preferences/settings_controller.h"
#include "log_capture.h"

using namespace talemo;
using namespace talemo::settings;

namespace {

const QString kKey = QStringLiteral("talemo.talemo_settings");

// A preferences store in memory that counts the writes of the settings and can be told to fail them.
class MemoryStore : public platform::PrefsStore {
public:
    platform::PrefEntries entries;
    int settingsWrites = 0;
    bool failWrites = false;

    platform::PrefEntries readAll() override { return entries; }
    bool set(const QString& key, const platform::PrefValue& value) override {
        if (key == kKey) ++settingsWrites;
        if (failWrites) return false;
        for (auto& entry : entries) {
            if (entry.first == key) {
                entry.second = value;
                return true;
            }
        }
        entries.emplace_back(key, value);
        return true;
    }
    bool remove(const QString&) override { return true; }

    std::optional<QString> settingsText() const {
        for (const auto& [key, value] : entries) {
            if (key == kKey) return std::get<QString>(value);
        }
        return std::nullopt;
    }
    preferences::SettingsState stored() const {
        return preferences::SettingsState::fromJson(json::parseJson(settingsText()->toStdString()));
    }
};

struct Fixture {
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    platform::Preferences prefs{store};

    explicit Fixture(std::optional<QString> settingsText = std::nullopt) {
        if (settingsText) store->entries.emplace_back(kKey, *settingsText);
    }
    // A container started from the preloaded record, as the start-up builds it.
    std::unique_ptr<state::ProviderContainer> container(std::optional<preferences::SettingsState> boot) {
        return std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{preferences::settingsBootProvider.overrideWithValue(std::move(boot)),
                                         preferences::settingsPreferencesProvider.overrideWithValue(&prefs)});
    }
};

}  // namespace

TEST(SettingsPreload, FirstRunOtherKeysAndDamagedTexts) {
    {
        Fixture f;
        EXPECT_TRUE(preferences::SettingsController::isFirstRun(f.prefs));
        test::LogCapture log;
        const auto first = preferences::SettingsController::preload(f.prefs, true);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->hydrated);
        EXPECT_EQ(first->voiceMode, u"vad");
        EXPECT_EQ(first->vadThreshold, 0.028);
        EXPECT_TRUE(log.has(QStringLiteral("settings.firstRun voiceMode=vad vadAuto=true")));
        EXPECT_EQ(f.store->stored(), *first);
    }
    {
        Fixture f;
        f.store->entries.emplace_back(QStringLiteral("talemo.accounts.v1"), QStringLiteral("[]"));
        EXPECT_FALSE(preferences::SettingsController::isFirstRun(f.prefs));
        const auto state = preferences::SettingsController::preload(f.prefs, false);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->voiceMode, u"ptt");
        EXPECT_TRUE(state->hydrated);
        EXPECT_EQ(f.store->settingsWrites, 0);
    }
    {
        // A stored object wins over the first-run flag.
        Fixture f(QStringLiteral(R"({"v":4,"voiceMode":"ptt","uiScale":1.1})"));
        const auto state = preferences::SettingsController::preload(f.prefs, true);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->uiScale, 1.1);
        EXPECT_EQ(f.store->settingsWrites, 0);
    }
    {
        // Valid JSON but not an object: the defaults, without a log line.
        Fixture f(QStringLiteral("[1,2]"));
        test::LogCapture log;
        const auto state = preferences::SettingsController::preload(f.prefs, false);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->voiceMode, u"ptt");
        EXPECT_FALSE(log.contains(QStringLiteral("[settings]")));
    }
    {
        // A first-run write that fails makes the preload fail.
        Fixture f;
        f.store->failWrites = true;
        test::LogCapture log;
        EXPECT_EQ(preferences::SettingsController::preload(f.prefs, true), std::nullopt);
        EXPECT_TRUE(log.contains(QStringLiteral("[settings] preload failed: ")));
    }
}

TEST(SettingsHydrate, DamagedTextLogsBothWarningsAndTheFirstChangeReplacesIt) {
    Fixture f(QStringLiteral("{not json"));
    test::LogCapture log;
    const auto boot = preferences::SettingsController::preload(f.prefs, false);
    EXPECT_EQ(boot, std::nullopt);
    auto container = f.container(boot);
    auto& controller = container->read(preferences::settingsControllerProvider.notifier());
    EXPECT_FALSE(container->read(preferences::settingsControllerProvider).hydrated);
    // Changes made while the placeholder is live are not written.
    controller.setSpellCheck(false);
    EXPECT_EQ(f.store->settingsWrites, 0);
    state::drainMicrotasks();
    EXPECT_TRUE(log.contains(QStringLiteral("[settings] preload failed: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[settings] hydrate failed: ")));
    EXPECT_TRUE(container->read(preferences::settingsControllerProvider).hydrated);
    controller.setBigEmoji(false);
    EXPECT_EQ(f.store->settingsWrites, 1);
    EXPECT_FALSE(f.store->stored().bigEmoji);
    EXPECT_FALSE(f.store->stored().spellCheck);
}

TEST(SettingsHydrate, StoredRecordReplacesChangesMadeBeforeIt) {
    Fixture f(QStringLiteral(R"({"v":4,"spellCheck":true,"localNicknames":{"u1":"Ann"}})"));
    auto container = f.container(std::nullopt);
    auto& controller = container->read(preferences::settingsControllerProvider.notifier());
    controller.setSpellCheck(false);
    state::drainMicrotasks();
    const preferences::SettingsState& state = container->read(preferences::settingsControllerProvider);
    EXPECT_TRUE(state.hydrated);
    EXPECT_TRUE(state.spellCheck);
    EXPECT_EQ(preferences::LocalNicknames::current().value(u"u1"), QStringLiteral("Ann"));
}

// Each row: a setter call and the field it sets, as written to the store.
TEST(SettingsSetters, ClampAndNormalise) {
    struct Case {
        const char* name;
        std::function<void(preferences::SettingsController&)> call;
        const char* member;
        Json stored;
    };
    const Case cases[] = {
        {"vad threshold", [](auto& c) { c.setVadThreshold(0.5); }, "vadThreshold", 0.3},
        {"voice mode", [](auto& c) { c.setVoiceMode(QStringLiteral("other")); }, "voiceMode", "ptt"},
        {"cache 10", [](auto& c) { c.setMediaCacheLimitMb(10); }, "mediaCacheLimitMb", 64},
        {"cache 0", [](auto& c) { c.setMediaCacheLimitMb(0); }, "mediaCacheLimitMb", 0},
        {"cache -5", [](auto& c) { c.setMediaCacheLimitMb(-5); }, "mediaCacheLimitMb", 0},
        {"cache 5000", [](auto& c) { c.setMediaCacheLimitMb(5000); }, "mediaCacheLimitMb", 4096},
        {"ui scale", [](auto& c) { c.setUiScale(1.2); }, "uiScale", 1.2},
        {"ui scale high", [](auto& c) { c.setUiScale(2.0); }, "uiScale", 1.4},
        {"glass", [](auto& c) { c.setGlassTransparency(-1); }, "glassTransparency", 0.0},
        {"skin tone", [](auto& c) { c.setEmojiSkinTone(9); }, "emojiSkinTone", 5},
        {"mic volume", [](auto& c) { c.setMicVolume(250.5); }, "micVolume", 251},
        {"output volume", [](auto& c) { c.setOutputVolume(-3); }, "outputVolume", 0},
        {"sound volume", [](auto& c) { c.setSoundVolume(0.444); }, "soundVolume", 0.44},
        {"sidebar", [](auto& c) { c.setSidebarWidth(900); }, "sidebarWidth", 480.0},
        {"voice chat", [](auto& c) { c.setVoiceChatWidth(100); }, "voiceChatWidth", 320.0},
        {"codec", [](auto& c) { c.setScreenShareCodec(QStringLiteral("H264")); }, "screenShareCodec", "vp8"},
        {"fps", [](auto& c) { c.setScreenShareFps(60); }, "screenShareFps", 60},
        {"speed", [](auto& c) { c.setVoiceNoteSpeed(2.0); }, "voiceNoteSpeed", 2.0},
        {"mute key", [](auto& c) { c.setMuteKey(QStringLiteral("KeyM")); }, "muteKey", "KeyM"},
        {"channel", [](auto& c) { c.setUpdateChannel(preferences::UpdateChannel::beta); }, "updateChannel",
         "beta"},
        {"self state", [](auto& c) { c.setVoiceSelfState(true, true, false); }, "voiceMutedBeforeDeafen",
         false},
        {"level off",
         [](auto& c) { c.setSoundEventLevel(QStringLiteral("poke"), 0.004); },
         "soundEvents",
         {{"poke", {{"enabled", false}, {"volume", 1.0}}}}},
        {"participant",
         [](auto& c) { c.setParticipantVolume(QStringLiteral("u1"), 999); },
         "participantAudioSettings",
         {{"u1", {{"volume", 400}, {"muted", false}, {"streamVolume", 100}, {"streamMuted", false}}}}},
        {"nickname",
         [](auto& c) { c.setLocalNickname(QStringLiteral("u1"), QStringLiteral("  Ann  ")); },
         "localNicknames",
         {{"u1", "Ann"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto container = f.container(preferences::SettingsController::preload(f.prefs));
        c.call(container->read(preferences::settingsControllerProvider.notifier()));
        EXPECT_EQ(f.store->settingsWrites, 1);
        EXPECT_EQ(json::parseJson(f.store->settingsText()->toStdString()).at(c.member), c.stored);
    }
}

// Each row: a setter call on the defaults that must neither change the record nor write.
TEST(SettingsSetters, UnchangedValuesSkip) {
    struct Case {
        const char* name;
        std::function<void(preferences::SettingsController&)> call;
    };
    const Case cases[] = {
        {"fps 45 while 30", [](auto& c) { c.setScreenShareFps(45); }},
        {"quality unknown", [](auto& c) { c.setScreenShareQuality(QStringLiteral("4k")); }},
        {"last source", [](auto& c) { c.setScreenShareLastSourceId(QString()); }},
        {"sound volume", [](auto& c) { c.setSoundVolume(0.501); }},
        {"panel", [](auto& c) { c.setRightPanelDm(true); }},
        {"new devices", [](auto& c) { c.setAskNewDevices(true); }},
        {"speed", [](auto& c) { c.setVoiceNoteSpeed(1.7); }},
        {"channel none", [](auto& c) { c.setUpdateChannel(std::nullopt); }},
        {"blank nickname", [](auto& c) { c.setLocalNickname(QStringLiteral("u1"), QStringLiteral(" \t ")); }},
        {"event unchanged", [](auto& c) { c.setSoundEventEnabled(QStringLiteral("poke"), true); }},
        {"participant unchanged", [](auto& c) { c.setParticipantMuted(QStringLiteral("u1"), false); }},
        {"switch nothing", [](auto& c) { c.switchToDevice(std::nullopt, std::nullopt); }},
        {"switch back without memo", [](auto& c) { c.switchBackDevice(true); }},
        {"drag step", [](auto& c) { c.setSidebarWidth(300, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto container = f.container(preferences::SettingsController::preload(f.prefs));
        const preferences::SettingsState before = container->read(preferences::settingsControllerProvider);
        c.call(container->read(preferences::settingsControllerProvider.notifier()));
        EXPECT_EQ(container->read(preferences::settingsControllerProvider), before);
        EXPECT_EQ(f.store->settingsWrites, 0);
    }
}

TEST(SettingsSetters, EntriesBackAtTheirDefaultsLeaveTheMaps) {
    Fixture f;
    auto container = f.container(preferences::SettingsController::preload(f.prefs));
    auto& c = container->read(preferences::settingsControllerProvider.notifier());
    c.setParticipantVolume(QStringLiteral("u1"), 50);
    c.setParticipantVolume(QStringLiteral("u1"), 100);
    EXPECT_TRUE(f.store->stored().participantAudioSettings.empty());
    c.setSoundEventVolume(QStringLiteral("poke"), 0.5);
    EXPECT_EQ(f.store->stored().soundEvent(u"poke"), (SoundEventSettings{true, 0.5}));
    c.setSoundEventLevel(QStringLiteral("poke"), 1.0);
    EXPECT_TRUE(f.store->stored().soundEvents.empty());
    c.setLocalNickname(QStringLiteral("u1"), QStringLiteral("Ann"));
    c.setLocalNickname(QStringLiteral("u1"), QString());
    EXPECT_TRUE(f.store->stored().localNicknames.empty());
    EXPECT_TRUE(preferences::LocalNicknames::current().empty());
    EXPECT_EQ(f.store->settingsWrites, 6);
}

TEST(SettingsSetters, DeviceSwitchAndSwitchBack) {
    Fixture f;
    auto container = f.container(preferences::SettingsController::preload(f.prefs));
    auto& c = container->read(preferences::settingsControllerProvider.notifier());
    const auto current = [&] { return container->read(preferences::settingsControllerProvider); };
    c.switchToDevice(std::nullopt, QStringLiteral("B"));
    EXPECT_EQ(current().outputDeviceId, QStringLiteral("B"));
    EXPECT_EQ(current().outputSwitchMemo, (preferences::DeviceSwitchMemo{QStringLiteral("B"), std::nullopt}));
    EXPECT_EQ(current().inputSwitchMemo, std::nullopt);
    c.switchBackDevice(true);
    EXPECT_EQ(current().outputDeviceId, std::nullopt);
    EXPECT_EQ(current().outputSwitchMemo, std::nullopt);
    // A device picked by the user in between clears the memo, so nothing is switched back.
    c.switchToDevice(QStringLiteral("M2"), QStringLiteral("B"));
    c.setOutputDeviceId(QStringLiteral("C"));
    const int writes = f.store->settingsWrites;
    c.switchBackDevice(true);
    EXPECT_EQ(current().outputDeviceId, QStringLiteral("C"));
    EXPECT_EQ(f.store->settingsWrites, writes);
    // The input side's memo still names the previous choice.
    c.switchBackDevice(false);
    EXPECT_EQ(current().inputDeviceId, std::nullopt);
    EXPECT_EQ(f.store->stored(), current());
}

TEST(SettingsScheme, CancelledPreviewNeverBecomesPermanent) {
    Fixture f;
    auto container = f.container(preferences::SettingsController::preload(f.prefs));
    auto& c = container->read(preferences::settingsControllerProvider.notifier());
    const theme::CustomSchemeSpec base;
    const theme::CustomSchemeSpec edited = base.withColor(theme::CustomSchemeColor::accent, 0xFFFF0000);
    c.commitCustomScheme(base);
    const QString committed = *f.store->settingsText();

    c.previewCustomScheme(edited);
    EXPECT_EQ(container->read(preferences::settingsControllerProvider).customScheme, edited);
    EXPECT_EQ(*f.store->settingsText(), committed);
    // Another setting saved during the preview stores the committed scheme, not the previewed one.
    c.setSpellCheck(false);
    EXPECT_EQ(f.store->stored().customScheme, base);
    EXPECT_FALSE(f.store->stored().spellCheck);
    // The dialog is cancelled: the preview goes back to the committed scheme and nothing is written.
    const int writes = f.store->settingsWrites;
    c.previewCustomScheme(base);
    EXPECT_EQ(f.store->settingsWrites, writes);
    EXPECT_EQ(f.store->stored(), container->read(preferences::settingsControllerProvider));

    // A confirmed colour is stored.
    c.previewCustomScheme(edited);
    c.commitCustomScheme(edited);
    EXPECT_EQ(f.store->stored().customScheme, edited);
    EXPECT_EQ(f.store->stored().schemeId, u"custom");
}

TEST(SettingsPersist, FailedWriteKeepsTheRecordAndTheNextChangeWritesItAll) {
    Fixture f;
    auto container = f.container(preferences::SettingsController::preload(f.prefs));
    auto& c = container->read(preferences::settingsControllerProvider.notifier());
    f.store->failWrites = true;
    test::LogCapture log;
    c.setBigEmoji(false);
    EXPECT_TRUE(log.contains(QStringLiteral("[settings] persist failed: ")));
    EXPECT_FALSE(container->read(preferences::settingsControllerProvider).bigEmoji);
    f.store->failWrites = false;
    c.setSpellCheck(false);
    EXPECT_FALSE(f.store->stored().bigEmoji);
    EXPECT_FALSE(f.store->stored().spellCheck);
}

// A nickname cannot carry characters that reorder or hide the text around it (posing as another name).
TEST(SettingsNicknames, ControlAndBidiCharactersAreDroppedOnSet) {
    Fixture f;
    auto container = f.container(preferences::SettingsController::preload(f.prefs));
    auto& c = container->read(preferences::settingsControllerProvider.notifier());
    const preferences::NicknameMap before = preferences::LocalNicknames::current();
    c.setLocalNickname(QStringLiteral("u1"), QString::fromUtf16(u" \u202EnnA\u202C\u0007 \u2066x\u2069 "));
    EXPECT_EQ(preferences::LocalNicknames::current().value(u"u1"), QString::fromUtf16(u"nnA x"));
    EXPECT_EQ(f.store->stored().localNicknames.value(u"u1"), QString::fromUtf16(u"nnA x"));
    // The old snapshot keeps its entries; the new one is another map.
    EXPECT_FALSE(before.contains(u"u1"));
    const int writes = f.store->settingsWrites;
    // Only invisible characters: the same as a blank text, so nothing to clear.
    c.setLocalNickname(QStringLiteral("u2"), QString::fromUtf16(u"\u200F\u202A"));
    EXPECT_EQ(f.store->settingsWrites, writes);
    // The same nickname again, with its invisible characters, writes nothing.
    c.setLocalNickname(QStringLiteral("u1"), QString::fromUtf16(u"nnA x\u200E"));
    EXPECT_EQ(f.store->settingsWrites, writes);
}

// A name display that watches one user's entry is told when that entry changes, and not on other changes.
TEST(SettingsNicknames, LocalNameOfWatchesOneEntry) {
    Fixture f;
    auto container = f.container(preferences::SettingsController::preload(f.prefs));
    const state::Provider<QString> shown("shownName", [](state::Ref& ref) {
        return preferences::localNameOf(ref, QStringLiteral("u1"), QStringLiteral("anna"));
    });
    int told = 0;
    auto subscription = container->listen(shown, [&](const QString*, const QString&) { ++told; });
    EXPECT_EQ(container->read(shown), QStringLiteral("anna"));
    auto& c = container->read(preferences::settingsControllerProvider.notifier());
    c.setLocalNickname(QStringLiteral("u1"), QStringLiteral("Ann"));
    EXPECT_EQ(container->read(shown), QStringLiteral("Ann"));
    EXPECT_EQ(told, 1);
    c.setLocalNickname(QStringLiteral("u2"), QStringLiteral("Bob"));
    c.setSpellCheck(false);
    EXPECT_EQ(told, 1);
    c.setLocalNickname(QStringLiteral("u1"), QString());
    EXPECT_EQ(container->read(shown), QStringLiteral("anna"));
    EXPECT_EQ(told, 2);
}

// Every write failing: the change stays in memory, the failure is raised once for the shell's notice, and
// the next change writes the whole record again.
TEST(SettingsPersist, AFailedWriteIsRaisedOnceAndTheNextChangeWritesAgain) {
    Fixture f;
    auto container = f.container(preferences::SettingsController::preload(f.prefs));
    auto& c = container->read(preferences::settingsControllerProvider.notifier());
    int raised = 0;
    auto subscription =
        container->listen(preferences::settingsWriteFailedProvider, [&](const bool*, const bool& on) {
            if (on) ++raised;
        });
    f.store->failWrites = true;
    c.setSpellCheck(false);
    c.setAnimateAvatars(false);
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(container->read(preferences::settingsWriteFailedProvider));
    EXPECT_FALSE(container->read(preferences::settingsControllerProvider).spellCheck);
    f.store->failWrites = false;
    c.setTaskbarUnreadDot(false);
    EXPECT_FALSE(f.store->stored().spellCheck);
    EXPECT_FALSE(f.store->stored().animateAvatars);
}

// The store writes on its worker, so a change's own answer cannot tell of its failure: the notice still
// comes for the session's only change, once its write has failed, without waiting for another change.
TEST(SettingsPersist, TheOnlyChangeOfASessionThatFailsOnTheWorkerRaisesTheNotice) {
    auto inner = std::make_shared<MemoryStore>();
    platform::Preferences prefs{std::make_shared<platform::QueuedPrefsStore>(inner)};
    auto container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        preferences::settingsBootProvider.overrideWithValue(preferences::SettingsController::preload(prefs)),
        preferences::settingsPreferencesProvider.overrideWithValue(&prefs)});
    auto& c = container->read(preferences::settingsControllerProvider.notifier());
    ASSERT_TRUE(prefs.drainWrites(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    ASSERT_FALSE(container->read(preferences::settingsWriteFailedProvider));

    inner->failWrites = true;
    test::LogCapture log;
    c.setSpellCheck(false);
    ASSERT_TRUE(prefs.drainWrites(std::chrono::seconds(10)));
    for (int i = 0; i < 50 && !container->read(preferences::settingsWriteFailedProvider); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(container->read(preferences::settingsWriteFailedProvider)) << "told without a later change";
    EXPECT_TRUE(log.contains(QStringLiteral("[settings] persist failed")));

    // A write of another key failing is not this record's failure.
    auto other = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        preferences::settingsBootProvider.overrideWithValue(preferences::SettingsController::preload(prefs)),
        preferences::settingsPreferencesProvider.overrideWithValue(&prefs)});
    other->read(preferences::settingsControllerProvider.notifier());
    prefs.setText(QStringLiteral("device_id"), QStringLiteral("d1"));
    ASSERT_TRUE(prefs.drainWrites(std::chrono::seconds(10)));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(other->read(preferences::settingsWriteFailedProvider));
}
