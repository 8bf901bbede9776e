#pragma once

#include <QSet>
#include <QString>

#include "core/state/provider_base.h"
#include "features/preferences/settings_controller.h"

namespace talemo::preferences {

// The local nickname of `userId`, or `fallback` (the user's own name) when none is set. `watcher` is the
// caller's provider reference or screen (anything with `watch`): it is subscribed to that one entry, so it
// is told when the entry is set, changed or removed and not on other settings changes. A screen calls it
// where it subscribes (once per user it shows), a provider's build on every build.
template <class Watcher>
QString localNameOf(Watcher& watcher, const QString& userId, const QString& fallback) {
    const auto entry =
        watcher.watch(state::select(settingsControllerProvider, [userId](const SettingsState& s) {
            return s.localNicknames.value(userId);
        }));
    return entry ? *entry : fallback;
}

// The people a list screen names, each watched through `localNameOf` the first time the list shows them, so
// that a screen whose rows come and go holds one watch per person rather than one per refresh.
class ShownNames {
public:
    template <class Screen>
    void watch(Screen& screen, const QString& userId) {
        if (userId.isEmpty() || watched_.contains(userId)) return;
        watched_.insert(userId);
        localNameOf(screen, userId, {});
    }
    // The person's nickname given here, or `fallback` when none is (or an empty one is) set; watched.
    template <class Screen>
    QString nameOf(Screen& screen, const QString& userId, const QString& fallback) {
        watch(screen, userId);
        const auto nickname = screen.read(settingsControllerProvider).localNicknames.value(userId);
        return nickname && !nickname->isEmpty() ? *nickname : fallback;
    }

private:
    QSet<QString> watched_;
};

}  // namespace talemo::preferences
