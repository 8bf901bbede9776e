#pragma once

// The view of one voice channel in the content area: the header, the people as tiles in a grid or with
// one stream or camera large on a stage and the rest in a strip under it, and the controls bar while the
// user is in the channel (a join button while not).

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "features/calls/channel/call_tile.h"
#include "features/voice/ui_state/voice_grid_model.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;

namespace talemo::ui {
class AppButton;
class AppIcon;
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::calls {
class CallRoomAloneCard;
class CallRoomKnockCards;
}  // namespace talemo::calls

namespace talemo::calls {

class CallControlsBar;
class PhoneTilesArea;
class VoiceViewHeader;

// The tiles, laid out as the grid or the stage; tiles are kept by key so their video survives moves.
class CallTilesArea : public QWidget {
public:
    explicit CallTilesArea(QWidget* parent);

    struct Plan {
        std::vector<voice::VoiceTileModel> tiles;  // grid: all; stage: the others
        std::optional<voice::VoiceTileModel> focused;
        TileFacts facts;
        bool inviteCell = false;
        int columns = 2;
        bool stripShown = true;
    };
    // `frames` gives a tile's video (none: waiting); `describe` its shown name and avatar picture.
    void apply(
        Plan plan,
        const std::function<std::shared_ptr<voice::VideoFrameSource>(const voice::VoiceTileModel&)>& frames,
        const std::function<std::pair<QString, QString>(const voice::VoiceTileModel&)>& describe,
        const TileActions& actions, std::function<void()> toggleStrip, std::function<void()> invite);
    CallTile* tile(const QString& key) const;
    int tileCount() const { return static_cast<int>(tiles_.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    static QString keyOf(const voice::VoiceTileModel& model, bool strip);

    Plan plan_;
    std::map<QString, CallTile*> tiles_;
    QWidget* grid_;       // "voice-grid"
    QScrollArea* strip_;  // "voice-strip"
    QWidget* stripRow_;
    ui::ChromeButton* chevron_;
    ui::ChromeButton* invite_;
};

class VoiceCallView : public ui::Screen {
public:
    VoiceCallView(QString channelId, QString channelName, bool standalone, QWidget* parent);
    ~VoiceCallView() override;

    const QString& channelId() const { return channelId_; }
    CallTilesArea* tilesArea() const { return area_; }
    // The tiles on the phone shell (none on the desktop one).
    PhoneTilesArea* phoneTiles() const { return phoneArea_; }

protected:
    void refresh() override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeKnocks();
    void clearAloneOfKnocks();
    void onJoin();
    void onWatchStream(const QString& userId);
    void syncTransport();
    // The server whose invite dialog the grid's invite cell opens: the open server when it holds this
    // channel (not a call room's) and the user may create invites there; else none.
    std::optional<QString> inviteServerId(const std::optional<QString>& selfId);

    QString channelId_;
    QString channelName_;
    bool standalone_;
    bool serverNames_ = false;  // the graph has the open server's display names
    VoiceViewHeader* header_ = nullptr;
    CallTilesArea* area_;
    PhoneTilesArea* phoneArea_ = nullptr;
    QWidget* empty_;            // "voice-empty-channel"
    QWidget* alone_ = nullptr;  // holds the call room's alone card, centred
    CallRoomAloneCard* aloneCard_ = nullptr;
    CallRoomKnockCards* knocks_ = nullptr;  // over the call area, top right
    ui::TextBox* emptyText_;
    ui::AppIcon* emptyIcon_ = nullptr;
    QWidget* joinBar_;  // "voice-join-bar"
    QWidget* pttBox_ = nullptr;
    ui::AppButton* emptyJoin_ = nullptr;
    ui::AppButton* joinBarButton_ = nullptr;
    CallControlsBar* controls_ = nullptr;
    std::function<void()> stopTransport_;
    const void* transport_ = nullptr;
    bool hadFocusedStream_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::calls
