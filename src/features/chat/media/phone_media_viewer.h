#pragma once

// The phone's full-screen viewer of a conversation's pictures and videos: a horizontal pager over a
// `MediaQueue` (which grows towards older media and follows the conversation's message events while the
// viewer is open), a top panel (close, author, time and album counter, menu) and a bottom panel (caption,
// album strip, video bar, actions row) that fade on a tap and hide 3 s into playback, a vertical drag
// that dismisses, and the flight of the picture out of its chat tile and back (`MediaFlightRegistry`).
// Its pose (offset, scale, corner radius, ground and opacity of the media) drives every transition.

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_port.h"
#include "features/chat/media/phone_viewer_actions.h"
#include "features/chat/media/viewer_items.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::ui {
class Tween;
}

namespace talemo::chat {

class MediaFlightRegistry;
class MediaQueue;
class ViewerVideoControls;
struct ViewerScrub;

// Where the media frame stands and how strong the ground behind it is.
struct ViewerPose {
    QPointF offset;
    double scale = 1;
    double radius = 0;
    double ground = 1;
    double opacity = 1;
    static ViewerPose rest() { return {}; }
    static ViewerPose hidden() { return {{}, 1, 0, 0, 0}; }
    ViewerPose lerp(const ViewerPose& to, double t) const;
    bool operator==(const ViewerPose&) const = default;
};

// The pose that puts a picture resting in `rest` (viewer coordinates) onto `bubble` (same coordinates).
ViewerPose bubblePose(const QRectF& rest, const QRectF& bubble, double radius);
// The pose while a dismiss drag has moved the media by `offset` in a viewer `height` high.
ViewerPose dragPose(QPointF offset, double height);
// Whether a dismiss drag ends by closing: pulled a quarter of the height, or flung at 700 or more in its
// direction (any direction when not pulled).
bool dismissCloses(double offsetY, double velocityY, double height);
// The rate after `rate` in the cycle 1, 1.5, 2, 0.5 (a rate outside it goes to 1).
double nextViewerRate(double rate);

class PhoneMediaViewer : public ui::Layer {
    Q_OBJECT
public:
    PhoneMediaViewer(std::vector<MediaViewerItem> items, int index,
                     std::optional<std::chrono::milliseconds> position = {});
    ~PhoneMediaViewer() override;

    // Starts the opening run once the viewer is in its window.
    void begin();

    const std::vector<MediaViewerItem>& items() const;
    int index() const;
    const MediaViewerItem* current() const;
    const ViewerPose& pose() const { return pose_; }
    bool panelsShown() const { return panelsShown_; }
    bool chromeShown() const;
    bool opened() const { return opened_; }
    bool leaving() const { return leaving_; }
    bool zoomed() const { return zoomed_; }
    double rate() const { return rate_; }
    bool muted() const { return muted_; }
    bool reactOpen() const { return reactOpen_; }

    // What the pages and tests drive.
    void togglePanels();
    void goTo(int index);
    void closeViewer();
    void leave();
    void dismissStart();
    void dismissUpdate(QPointF offset);
    void dismissEnd(double velocityY);
    void onScale(double scale);
    void onDecoded(const QString& key, QSizeF natural);
    void onVideoControls(ViewerVideoControls* controls, QObject* owner);
    void showMenu(QRectF anchor);
    void nextRate();
    void toggleSound();
    // Asks the system for portrait when the viewer is wider than high, else for landscape.
    void rotate();
    bool rotated() const { return rotated_; }
    void toggleReactions();
    // The reaction sheet for the shown item's message (the strip's more cell).
    void showReactionSheet();

    // The rectangle of the top panel's menu button (viewer coordinates).
    QRectF menuAnchor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PhonePager;
    void run(ViewerPose target, std::chrono::milliseconds duration, std::function<void()> then = {},
             bool easeOut = false);
    void open();
    std::optional<ViewerPose> currentBubblePose() const;
    std::optional<QSizeF> natural(int index) const;
    void markAirborne();
    void onQueue();
    void wantOlder();
    void armHide();
    void onVideo();
    void rebuildPages();
    void placePages();
    void refreshChrome();
    void layoutChrome();
    void select(int index);
    void share(QRectF anchor);
    void reply();
    void forward();
    void showInChat();
    void removeMessage();
    void copy();
    void react(const QString& emoji);
    const conversations::UiMessage* messageOf(const MediaViewerItem& item) const;
    std::optional<QString> selfId() const;
    void pop();

    std::vector<MediaViewerItem> given_;
    int givenIndex_ = 0;
    std::optional<std::chrono::milliseconds> position_;
    std::shared_ptr<MediaQueue> queue_;
    std::shared_ptr<MediaFlightRegistry> flights_;
    std::vector<net::GatewaySubscription> subscriptions_;
    std::optional<QString> openedChannel_, openedDm_;
    std::function<void()> stopNavigation_;

    ViewerPose pose_ = ViewerPose::hidden();
    ViewerPose fromPose_, toPose_;
    std::function<void()> then_;
    std::unique_ptr<ui::Tween> move_;
    std::map<QString, QSizeF> decodedSizes_;
    bool panelsShown_ = true;
    bool opened_ = false;
    bool leaving_ = false;
    bool dragging_ = false;
    bool zoomed_ = false;
    bool begun_ = false;
    bool ending_ = false;
    std::optional<double> chipScale_;
    QTimer chipTimer_;
    QTimer hideTimer_;
    bool reactOpen_ = false;
    bool menuOpen_ = false;
    QPointer<ViewerVideoControls> videoControls_;
    QPointer<QObject> videoOwner_;
    QMetaObject::Connection videoListening_;
    double rate_ = 1;
    bool muted_ = false;
    bool rotated_ = false;
    bool scrubbing_ = false;
    std::optional<ViewerDeeds> barActions_;  // the deeds whose buttons the video bar holds (landscape)
    bool lastPlaying_ = false, videoFailed_ = false, endedSeen_ = false;

    class PhonePager* pager_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* closeButton_ = nullptr;
    QWidget* menuButton_ = nullptr;
    QWidget* avatar_ = nullptr;
    QWidget* author_ = nullptr;
    QWidget* when_ = nullptr;
    QWidget* bottom_ = nullptr;
    class ViewerCaption* caption_ = nullptr;
    class ViewerAlbumStrip* strip_ = nullptr;
    class ViewerVideoBar* bar_ = nullptr;
    class ViewerActionsRow* actions_ = nullptr;
    class ViewerScaleChip* chip_ = nullptr;
    class ViewerScrubPreview* preview_ = nullptr;
    QWidget* reactLayer_ = nullptr;
    std::function<void(std::optional<ViewerScrub>)> onScrub_;
};

// Pushes the phone viewer over the window of `from` at `index` (clamped); nothing for an empty list.
PhoneMediaViewer* showPhoneMediaViewer(QWidget* from, int index, std::vector<MediaViewerItem> items,
                                       std::optional<std::chrono::milliseconds> position = {});

}  // namespace talemo::chat
