#pragma once

// One box of the voice channel view: a person's camera, screen stream, offered or ended stream, or ringed
// avatar, with the name plate, the live chip and the corner buttons revealed on hover. The same widget
// draws the grid's cells, the stage's large picture and the strip's small boxes.

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/calls/channel/call_tile_metrics.h"
#include "features/calls/channel/call_tiles_model.h"
#include "features/voice/ui_state/voice_grid_model.h"

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::i18n {
class Translator;
}
namespace talemo::voice {
class VideoFrameSource;
}
namespace talemo::ui {
class Tween;
class Avatar;
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::calls {

class AdaptiveVideoBox;
class StreamEndedCard;
class VoiceLivePill;
class CallNamePlate;
class TileRimOverlay;
class StageWhoPlate;
class StageMetaPill;

enum class TileSize { grid, stage, strip };

// What every tile of one build of the view shares.
struct TileFacts {
    std::optional<QString> selfId;
    QSet<QString> watched;
    QSet<QString> speaking;  // empty while the user is deafened
    QSet<QString> afk;
    QSet<QString> guests;
    QSet<QString> viewers;  // who watches the user's own stream
    bool controls = false;  // the controls bar stands under the view
    bool call = false;      // the session is a direct call
    std::optional<QString> hostId;
    bool callRoom = false;  // the channel seats a call room
    QString channelId;
    std::optional<QString> focusedUserId;
    QHash<QString, qint64> endedLengths;   // how long each ended stream ran (ms), when known
    QHash<QString, int> viewerCounts;      // how many watch each streamer
    std::optional<QString> ownShareTitle;  // the title of the user's own screen share
    bool ownShareLive = false;
    std::optional<QString> poppedOutUserId;  // whose stream is shown in its own window
    bool ownCameraFront = true;              // the own camera faces the user: its picture is mirrored
};

// The text of the stage's stream pill: `lead`, the viewer count (drawn after an eye), then `tail`.
struct VoiceStageMeta {
    QString lead;
    QString tail;
    std::optional<int> viewers;
    bool operator==(const VoiceStageMeta&) const = default;
};
// A direct call's stream never counts its viewers, nor does a stream nobody watches; the translation of
// "voice.share.liveMeta" decides where the count stands.
VoiceStageMeta voiceStageMeta(const i18n::Translator& tr, bool call, const std::optional<QString>& title,
                              const std::optional<QString>& elapsed, int viewers);

// What a tile does on the user's gestures (the view wires them to the voice controller and the menus).
struct TileActions {
    std::function<void(const QString& userId)> watchStream;  // join when needed, watch, focus
    std::function<void(std::optional<QString> userId)> focus;
    std::function<void(const QString& userId)> stopWatching;
    std::function<void(const QString& userId)> dismissEnded;
    std::function<void(const QString& userId, const QString& name, QPoint globalPos)> participantMenu;
    std::function<void(bool shown)> setOwnStreamShown;    // the own share's preview tile
    std::function<void(QWidget* trigger)> shareSettings;  // the own live share's settings popover
    std::function<void()> popIn;                          // the popped-out stream back into the window
};

class CallTile : public QWidget {
public:
    CallTile(TileSize size, QWidget* parent);
    ~CallTile() override;

    // Everything the tile shows; unchanged parts are left alone.
    void setModel(const voice::VoiceTileModel& model, const TileFacts& facts, bool focused,
                  const QString& shownName, const QString& avatarUrl);
    // Speaking only: the rim, the avatar ring and the plate's bars of this tile repaint, nothing else.
    void setSpeaking(bool speaking);
    void setFrames(std::shared_ptr<voice::VideoFrameSource> frames);
    void setActions(TileActions actions) { actions_ = std::move(actions); }

    const voice::VoiceTileModel& model() const { return model_; }
    TileSize tileSize() const { return size_; }
    bool speaking() const { return speaking_; }
    bool hovered() const { return hovered_; }
    AdaptiveVideoBox* videoBox() const { return video_; }
    TileRim rim() const;
    // How far the corner buttons and the stage plates are revealed (0 to 1; they fade over 150 ms), and
    // how far the speaking ring and rim have come on (0 to 1, also over 150 ms).
    double reveal() const { return reveal_; }
    double speakingLevel() const { return speakLevel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void relayout();
    void syncContent();
    void syncCorner();
    void syncStagePlates();
    void setHovered(bool hovered);
    void applyReveal(double v);
    void applySpeakLevel(double v);
    QRectF avatarBox() const;
    bool isSelf() const { return facts_.selfId && *facts_.selfId == model_.userId(); }
    bool compact() const { return size_ == TileSize::strip; }
    bool stageStream() const {
        return size_ == TileSize::stage && (model_.kind == voice::VoiceTileKind::stream ||
                                            model_.kind == voice::VoiceTileKind::streamPreview);
    }
    qreal inset() const { return CallTileMetrics::of(compact()).inset; }
    qreal radius() const { return CallTileMetrics::of(compact()).radius; }
    ui::ChromeButton* cornerButton(const QString& key, int icon, const QString& tooltip,
                                   std::function<void()> onTap);

    TileSize size_;
    voice::VoiceTileModel model_;
    TileFacts facts_;
    bool focused_ = false;
    bool speaking_ = false;
    bool hovered_ = false;
    bool hasModel_ = false;
    QString shownName_;
    QString avatarUrl_;
    TileActions actions_;
    AdaptiveVideoBox* video_ = nullptr;
    ui::Avatar* avatar_ = nullptr;
    ui::TextBox* waiting_ = nullptr;
    CallNamePlate* plate_ = nullptr;
    VoiceLivePill* live_ = nullptr;
    ui::ChromeButton* watch_ = nullptr;
    StreamEndedCard* ended_ = nullptr;
    QWidget* poppedOut_ = nullptr;  // "shown in its own window", with the way back
    bool poppedOutShown() const;
    QWidget* corner_ = nullptr;
    QWidget* scrim_ = nullptr;           // the ground at 0.45 over an offered or ended stream's avatar
    ui::TextBox* offerTitle_ = nullptr;  // "your stream is hidden", over its offer
    bool menuPressOpened_ = false;       // the three dots opened the menu on a press: its tap only clears
    double reveal_ = 0;
    double speakLevel_ = 0;
    std::unique_ptr<ui::Tween> revealTween_;
    std::unique_ptr<ui::Tween> speakTween_;
    TileRimOverlay* rim_ = nullptr;
    StageWhoPlate* stageWho_ = nullptr;   // the stage stream's "who", revealed on hover
    StageMetaPill* stageMeta_ = nullptr;  // what, for how long and to how many, revealed on hover
    std::shared_ptr<voice::VideoFrameSource> frames_;
};

}  // namespace talemo::calls
