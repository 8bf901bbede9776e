#pragma once

// The application icon follows the colour scheme in effect: a preset scheme uses the icon file shipped
// beside the program ("icons/<scheme id>.ico"), any other scheme an icon drawn from the mask asset on a
// worker thread and cached by its colours under $XDG_CACHE_HOME/<app key>/icons. The icon goes on the
// windows of the application, and its path is published for the tray icon. Nothing happens in a run that
// is not an installed copy (no "icons/graphite.ico" beside the program, or a profile other than the default
// one and "wtest").

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/platform/scheme_icon.h"
#include "core/state/plug.h"
#include "core/state/provider_subscription.h"
#include "core/theme/color_schemes.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::shell {

// The four colours of a drawn icon, all opaque, from the scheme's ground, accent and light flag.
struct SchemeIconTint {
    std::uint32_t shade = 0;
    std::uint32_t ground = 0;
    std::uint32_t tint = 0;
    std::uint32_t ink = 0;
    bool operator==(const SchemeIconTint&) const = default;

    static SchemeIconTint of(const theme::SchemeSpec& scheme);
    // FNV-1a (32 bits) over the four ARGB values, lowest byte first; 8 lowercase hex digits.
    QString tag() const;
    platform::SchemeIconColors colors() const;
};

// "preset:<id>" for a preset scheme, "drawn:<tag>" otherwise.
QString schemeIconKeyOf(const theme::SchemeSpec& scheme);

// The installed copy the icon is applied for.
struct SchemeIconCopy {
    QString appKey;
    QString installDir;
    QString iconDir;
    // Where the applied icon's path is kept for the window of the next start (none: not kept).
    QString startIconFile;
    // From the profile (TALEMO_PROFILE), the program's folder and the cache folder; none when this run is
    // not an installed copy.
    static std::optional<SchemeIconCopy> resolve(const QString& profile, const QString& installDir,
                                                 const QString& cacheHome);
    static std::optional<SchemeIconCopy> resolveHere();
};

// Debounces and serialises the applies: a new scheme id queues at once; a change that keeps the id
// (editing a custom scheme, the system colours) waits until it rests for the delay; queued applies run one
// at a time, skipping every one a later scheme replaced.
class SchemeIconSchedule : public QObject {
public:
    using Apply = std::function<QCoro::Task<>(theme::SchemeSpec)>;
    SchemeIconSchedule(Apply apply, int delayMs = 1000, QObject* parent = nullptr);

    void onScheme(const theme::SchemeSpec& scheme);
    // Runs a pending change at once; completes when every queued apply has run.
    QCoro::Task<> flush();
    bool pending() const { return timer_.isActive(); }
    int running() const { return running_; }

private:
    void queue(const theme::SchemeSpec& scheme);
    void drop();
    QCoro::Task<> drain();

    Apply apply_;
    QTimer timer_;
    std::optional<QString> lastId_;
    std::optional<QString> lastKey_;
    std::optional<theme::SchemeSpec> lastQueued_;
    std::optional<theme::SchemeSpec> pendingScheme_;
    std::vector<theme::SchemeSpec> chain_;
    int running_ = 0;
    bool draining_ = false;
};

// Hears every change of the path of the icon last applied (SchemeIconSync::iconPath()); none: nothing.
extern state::Plug<void(const std::optional<QString>& path)> schemeIconPathListener;

// Follows the settings' scheme in one account's container and applies the icon.
class SchemeIconSync : public QObject {
public:
    SchemeIconSync(state::ProviderContainer& graph, std::optional<SchemeIconCopy> copy,
                   QObject* parent = nullptr);
    ~SchemeIconSync() override;

    // The path of the icon last applied, none before the first apply; `schemeIconPathListener` hears every
    // change.
    static std::optional<QString> iconPath();
    // Runs a debounced change at once and completes when every queued apply finished (at once without a
    // live sync).
    static QCoro::Task<> flushPending();

    // The drawn icon's file for the colours (drawn and written when not cached yet).
    QCoro::Task<QString> drawn(SchemeIconTint colors);
    QCoro::Task<> applyIcon(theme::SchemeSpec scheme);
    SchemeIconSchedule& schedule() { return *schedule_; }

private:
    void push();
    void sweep(const QString& kept);

    state::ProviderContainer& graph_;
    std::optional<SchemeIconCopy> copy_;
    std::optional<platform::SchemeIconMasks> masks_;
    std::unique_ptr<SchemeIconSchedule> schedule_;
    std::vector<state::ProviderSubscription> subs_;
};

}  // namespace talemo::shell
