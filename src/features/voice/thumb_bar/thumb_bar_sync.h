#pragma once

// The taskbar thumbnail's call buttons (microphone, deafen, away, leave) kept in step with the voice state
// and the user's presence: while a voice surface is active the buttons are drawn as straight RGBA in the
// colours of the taskbar's style and sent through the thumb bar channel; clicks become voice commands.
// Where the host has no thumb bar (Linux: the channel is not registered) the style query answers none and
// nothing is sent; the next change asks again.

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/platform/taskbar.h"
#include "core/state/owner_token.h"
#include "core/state/provider.h"
#include "shared/widgets/app_icon.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::voice {

struct ThumbBarWish {
    bool idle = false;
    bool deafened = false;
    bool guest = false;
    bool active = false;
    bool listenOnly = false;
    std::optional<QString> listenOnlyReason = std::nullopt;
    bool muted = false;
    bool operator==(const ThumbBarWish&) const = default;
};

// The thumb bar channel as the sync uses it (tests put a fake in).
struct ThumbBarPort {
    std::function<QCoro::Task<std::optional<platform::ThumbBarStyle>>()> style;
    std::function<QCoro::Task<>(QList<platform::ThumbBarButton>, QString)> set;
    std::function<QCoro::Task<>()> clear;
    std::function<void(std::function<void(int)>, std::function<void()>)> listen;
    std::function<void()> stopListening;
    static ThumbBarPort platformChannel(state::OwnerToken owner);
};

// Straight RGBA bytes (size × size × 4, rows from the top) of an app icon in `colour`, its ink centred with
// its larger side spanning size − 1 pixels; none when it cannot be drawn.
std::optional<QByteArray> renderAppIconRgba(ui::AppIconName icon, const QColor& colour, int size);

class ThumbBarSync {
public:
    using Render = std::function<QCoro::Task<std::optional<QByteArray>>(ui::AppIconName, QColor, int)>;
    ThumbBarSync(state::ProviderContainer& container, ThumbBarPort port, Render render = nullptr);
    ~ThumbBarSync();
    void start();
    void dispose();
    void onClick(int id);

private:
    ThumbBarWish wanted() const;
    QCoro::Task<> push();
    // Starts a push on behalf of the account's container, whose bar it shows.
    void startPush();
    void repush();

    state::ProviderContainer& container_;
    ThumbBarPort port_;
    Render render_;
    std::optional<ThumbBarWish> last_;
    std::optional<std::optional<platform::ThumbBarStyle>> style_;
    quint64 generation_ = 0;
    std::vector<std::function<void()>> cancels_;
    std::shared_ptr<bool> mounted_ = std::make_shared<bool>(false);
};

// The sync of the account's container, started when first read (the domain wiring reads it).
extern const state::Provider<std::shared_ptr<ThumbBarSync>> thumbBarSyncProvider;

}  // namespace talemo::voice
