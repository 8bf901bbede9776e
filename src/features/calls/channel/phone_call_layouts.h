#pragma once

// The voice channel view's tiles on the phone shell: a grid of equal 16:9 tiles two to a row, or one tile
// filling the stage with a strip of the others under it (shown while the strip flag is set), each tile a
// phone tile with its name pill, live mark and own stream clock, its row of controls, the viewers plate of
// the own stream, the stream offers and the ended card.

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "features/calls/channel/call_tiles_model.h"
#include "features/voice/ui_state/voice_grid_model.h"

class QScrollArea;

namespace talemo::voice {
class VideoFrameSource;
}
namespace talemo::ui {
class ChromeButton;
}

namespace talemo::calls {

class AdaptiveVideoBox;
class StreamEndedCard;

// The tile width of the phone grid: two to a row inside 12 free on every side, 8 between tiles and rows,
// never more than the height allows at 16:9, a lone tile at most 1280, never below 0.
qreal phoneGridTileWidth(int tiles, QSizeF area);

// What the phone tiles of one build share.
struct PhoneTileFacts {
    std::optional<QString> selfId;
    QSet<QString> watched;
    QSet<QString> speaking;
    std::optional<QString> poppedOut;  // whose stream is in the pop-out window
    bool ownShareLive = false;
    bool ownCameraFront = true;        // the own camera faces the user: its tile is mirrored
    std::optional<QString> ownPreset;  // "1080p"
    std::optional<int> ownFps;
    int ownViewers = 0;  // everybody who watches the own stream
    struct Viewer {
        QString name;
        QString avatarUrl;  // empty: the initial alone
    };
    std::vector<Viewer> ownViewersFound;  // those of them found in the channel, in order
    QHash<QString, qint64> endedLengths;  // ms
};

// What a phone tile's controls and gestures do.
struct PhoneTileActions {
    std::function<void(const QString& userId)> watchStream;
    std::function<void(std::optional<QString> userId)> focus;
    std::function<void(const QString& userId)> stopWatching;
    std::function<void(const QString& userId)> dismissEnded;
    std::function<void(const QString& userId, const QString& name, QPoint globalPos)> participantMenu;
    std::function<void()> popIn;
    std::function<void(bool shown)> setOwnStreamShown;
    std::function<void()> stopShare;
    std::function<void()> cameraOff;
    std::function<void(const QString& userId)> fullscreen;
    std::function<void(const QString& userId)> popOut;
    std::function<void(QWidget* trigger)> shareSettings;
};

class PhoneCallTile : public QWidget {
public:
    PhoneCallTile(bool compact, QWidget* parent);
    ~PhoneCallTile() override;
    void set(const voice::VoiceTileModel& model, const PhoneTileFacts& facts, bool focused,
             const QString& name, const QString& avatarUrl, std::shared_ptr<voice::VideoFrameSource> frames,
             PhoneTileActions actions);
    const voice::VoiceTileModel& model() const { return model_; }
    bool compact() const { return compact_; }
    bool speaking() const { return speaking_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void place();
    bool isSelf() const { return facts_.selfId && *facts_.selfId == model_.userId(); }

    bool compact_;
    voice::VoiceTileModel model_;
    PhoneTileFacts facts_;
    bool focused_ = false;
    bool speaking_ = false;
    QString name_;
    QString avatarUrl_;
    std::shared_ptr<voice::VideoFrameSource> frames_;
    PhoneTileActions actions_;
    AdaptiveVideoBox* video_ = nullptr;
    QWidget* layer_ = nullptr;  // everything but the picture, rebuilt with the tile
};

// The phone grid or the focused stage with its strip.
class PhoneTilesArea : public QWidget {
public:
    explicit PhoneTilesArea(QWidget* parent);

    struct Plan {
        std::vector<voice::VoiceTileModel> tiles;  // all tiles, in order
        std::optional<voice::VoiceTileModel> focused;
        PhoneTileFacts facts;
        bool stripVisible = false;  // the voice state's strip flag (false at start: hidden)
    };
    void apply(
        Plan plan,
        const std::function<std::shared_ptr<voice::VideoFrameSource>(const voice::VoiceTileModel&)>& frames,
        const std::function<std::pair<QString, QString>(const voice::VoiceTileModel&)>& describe,
        const PhoneTileActions& actions, std::function<void()> toggleStrip, const QString& pillLabel);
    PhoneCallTile* tile(const QString& key) const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    std::vector<voice::VoiceTileModel> others() const;

    Plan plan_;
    std::map<QString, PhoneCallTile*> tiles_;
    QScrollArea* strip_;
    QWidget* stripRow_;
    ui::ChromeButton* pill_;
};

}  // namespace talemo::calls
