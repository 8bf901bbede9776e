// The updater follows the user's stored update channel: the stored choice is used, a release build drops an
// explicit stable choice at start, and a change of channel checks the feed again.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/platform/preferences.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/preferences/settings_controller.h"
#include "features/update/updater_controller.h"
#include "features/update/updater_service.h"
#include "log_capture.h"
#include "memory_prefs_store.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::update;

namespace {

struct Graph {
    explicit Graph(std::optional<preferences::UpdateChannel> stored) {
        preferences::SettingsState boot;
        boot.updateChannel = stored;
        container = std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{preferences::settingsBootProvider.overrideWithValue(
                                             std::optional<preferences::SettingsState>(boot)),
                                         preferences::settingsPreferencesProvider.overrideWithValue(&prefs)});
    }
    UpdaterController& updater() { return container->read(updaterControllerProvider.notifier()); }
    std::optional<preferences::UpdateChannel> stored() {
        return container->read(preferences::settingsControllerProvider).updateChannel;
    }
    std::shared_ptr<test::MemoryPrefsStore> store = std::make_shared<test::MemoryPrefsStore>();
    platform::Preferences prefs{store};
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST(UpdaterChannel, TheStoredChannelIsTheOneChecked) {
    Graph beta(preferences::UpdateChannel::beta);
    EXPECT_EQ(beta.updater().channel(), UpdateChannel::beta);
    // No choice: the running release build's own line.
    Graph none(std::nullopt);
    EXPECT_EQ(none.updater().channel(), UpdateChannel::stable);
    none.container->read(preferences::settingsControllerProvider.notifier())
        .setUpdateChannel(preferences::UpdateChannel::beta);
    state::drainMicrotasks();
    EXPECT_EQ(none.updater().channel(), UpdateChannel::beta);
}

TEST(UpdaterChannel, AReleaseBuildTurnsAStoredStableChoiceIntoNoChoiceAtStart) {
    test::LogCapture logs;
    Graph g(preferences::UpdateChannel::stable);
    g.updater().start();
    state::drainMicrotasks();
    EXPECT_EQ(g.stored(), std::nullopt);
    EXPECT_TRUE(logs.contains(QStringLiteral(" channel=stable feed=")));
    Graph beta(preferences::UpdateChannel::beta);
    beta.updater().start();
    state::drainMicrotasks();
    EXPECT_EQ(beta.stored(), preferences::UpdateChannel::beta);
    EXPECT_TRUE(logs.contains(QStringLiteral(" channel=beta feed=")));
}
