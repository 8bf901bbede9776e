#pragma once

// The row of one text, voice or control channel or temporary room in the server sidebar: its icon, how
// bright its name is, the unread pill over its left edge, its marks (control dot, mentions, occupancy,
// hidden members, failed send, lock, mute) and the settings and open-chat buttons shown on hover (never on
// the phone, where the row is larger and a long press opens its menu). The row
// owns no data: the sidebar derives a ChannelRowLook and hands it in with the actions.

#include <QDateTime>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/server.gen.h"
#include "core/state/plug.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"

class QColor;
class QPainter;
class QRectF;

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class ChannelNameText;
class ChromeButton;
class ContextPress;
class CountBadge;
class Layer;
class TextBox;
}  // namespace talemo::ui

namespace talemo::servers {

enum class ChannelRowState { open, unread, dimmed, read };

// Everything a row is derived from.
struct ChannelRowInputs {
    std::optional<QString> serverId = std::nullopt;
    contracts::ChannelPayload channel = {};
    bool selected = false;
    bool joined = false;  // connected to this voice channel
    int participantCount = 0;
    std::optional<QDateTime> activeSince = std::nullopt;
    bool tappable = false;
    bool dropHighlight = false;
    std::optional<int> hiddenCount = std::nullopt;
    bool hiddenMembersMark = false;
    bool indent = false;
    bool phone = false;  // the phone layout: larger sizes, no tooltip and no hover buttons
    bool hasSettings = false;
    bool hasOpenChat = false;
    // From the mutes and the read state.
    bool dimmedByMute = false;  // the channel's own mute or its server's
    bool mutedLook = false;     // the channel's own mute
    int unread = 0;
    int mentions = 0;
    bool unreadReactions = false;  // reactions to the user's messages there not seen yet
    bool failed = false;           // a message of the conversation could not be sent
};

enum class ChannelOccupancy { none, limit, since, hidden };

// What the row shows; rows compare it to repaint only when something changed.
struct ChannelRowLook {
    QString id = {};
    QString name = {};
    QString conversationId = {};
    ChannelRowState state = ChannelRowState::read;
    ui::AppIconName icon = ui::AppIconName::hash;
    ui::Ink iconInk = ui::Ink::n500;
    ui::Ink nameInk = ui::Ink::n300;
    bool iconGreen = false;  // connected to this voice channel
    bool voice = false;
    bool control = false;
    bool entry = false;
    bool occupied = false;
    bool lockedLook = false;
    bool enabled = false;
    bool full = false;
    bool selected = false;
    bool dropHighlight = false;
    QString tooltip = {};
    bool pill = false;
    int mentions = 0;
    bool mentionsMuted = false;
    bool reactions = false;  // the heart of unseen reactions, before the mentions
    ChannelOccupancy occupancy = ChannelOccupancy::none;
    QString limitText = {};
    std::optional<QDateTime> since = std::nullopt;
    int count = 0;
    int hidden = 0;
    bool eye = false;
    bool failed = false;
    bool lock = false;
    bool bell = false;
    std::optional<QString> controlState = std::nullopt;
    bool inset = false;  // a room or a row inside a block: 16 more on the left
    bool phone = false;
    bool settingsButton = false;
    bool openChatButton = false;

    bool operator==(const ChannelRowLook&) const = default;
};

ChannelRowState channelRowState(const ChannelRowInputs& in);
ChannelRowLook channelRowLook(const ChannelRowInputs& in, const i18n::Translator& tr);

// Fills the unread pill in `box`: its right corners rounded (all four when `roundAll`, the phone's form).
void paintUnreadPill(QPainter& p, const QRectF& box, bool roundAll, const QColor& colour);

struct ChannelRowActions {
    std::function<void()> onTap;
    std::function<void()> onSettings;
    std::function<void()> onOpenChat;
    // Opens the channel menu (or a temporary room's menu) at a global position (none: the origin) and
    // gives its layer, or none when there is nothing to offer.
    std::function<ui::Layer*(std::optional<QPoint>)> openMenu;
};

// The mark of a voice channel in use: the people count, or the time since the call began, redrawn every
// second while a start time is known (only this mark repaints).
class ActiveSinceMark : public QWidget {
public:
    explicit ActiveSinceMark(QWidget* parent = nullptr);
    ~ActiveSinceMark() override;
    void set(std::optional<QDateTime> since, int count, const i18n::Translator* tr);
    QString text() const;
    int paints() const { return paints_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void tick();
    std::optional<QDateTime> since_;
    int count_ = 0;
    const i18n::Translator* tr_ = nullptr;
    std::unique_ptr<state::ClockTimer> timer_;
    QString shown_;
    int paints_ = 0;
};

// What a voice channel row shows under itself: the people in the channel (made by the call screens, which
// register the maker at start; without one nothing is shown). The widget asks for a new layout
// (updateGeometry) when its height changes.
extern state::Plug<QWidget*(const QString& channelId, QWidget* parent)> voiceParticipantsMaker;

// The row: a chrome button keyed "channel-row:" + id inside 8 px of side room, where the unread pill sits.
class ChannelRow : public QWidget {
public:
    explicit ChannelRow(QWidget* parent = nullptr);
    ~ChannelRow() override;

    void setLook(const ChannelRowLook& look);
    void setActions(ChannelRowActions actions);
    const ChannelRowLook& look() const { return look_; }
    ui::ChromeButton* button() const { return button_; }
    bool menuOpen() const;
    // Opens the menu as a right click would.
    void openMenu(std::optional<QPoint> globalPos);
    // Phone layout: a long press opens the menu (without a position: it shows as a sheet).
    void setMenuOnLongPress(bool on);
    bool menuOnLongPress() const { return longPress_ != nullptr; }
    // Shrunk to nothing (while a category is dragged).
    void setCollapsed(bool collapsed);
    bool collapsed() const { return collapsed_; }
    int looksApplied() const { return applied_; }
    // A widget shown under the button (a voice channel's people), owned by the row; `onExtentChanged` runs
    // when its height changes.
    void setBelow(QWidget* below, std::function<void()> onExtentChanged);
    QWidget* below() const { return below_; }
    // The row's height without what is shown under it.
    int baseHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void restyle();
    void placePill();
    void applySizes();
    void makeHoverButtons();
    // Gives a hover button the tap that runs `action` of the actions, or none while that action is none.
    void setButtonTap(ui::ChromeButton* button, std::function<void()> ChannelRowActions::*action);

    ChannelRowLook look_;
    bool first_ = true;
    ChannelRowActions actions_;
    ui::ChromeButton* button_;
    QWidget* pill_;
    ui::AppIcon* icon_;
    ui::ChannelNameText* name_;
    QWidget* marks_;
    QWidget* dot_;
    ui::CountBadge* mentions_;
    ui::TextBox* limit_;
    ActiveSinceMark* since_;
    QWidget* hidden_;
    ui::TextBox* hiddenText_;
    ui::AppIcon* people_;
    ui::AppIcon* eye_;
    ui::AppIcon* failed_;
    ui::AppIcon* lock_;
    ui::AppIcon* bell_;
    ui::ChromeButton* gear_ = nullptr;  // made on the first hover that shows it
    ui::ChromeButton* chat_ = nullptr;
    ui::ContextPress* longPress_ = nullptr;
    bool tapSwallowed_ = false;  // the release that ends a long press is not a tap
    bool phoneSizes_ = false;
    QPointer<ui::Layer> menu_;
    const void* menuLayer_ = nullptr;  // compared only, never followed
    bool menuOpen_ = false;
    bool hovered_ = false;
    bool collapsed_ = false;
    bool actionsSet_ = false;
    bool fullEffect_ = false;
    int applied_ = 0;
    QWidget* below_ = nullptr;
    int belowHeight_ = 0;
    std::function<void()> onExtentChanged_;
};

}  // namespace talemo::servers
