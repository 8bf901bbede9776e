#pragma once

// The stream pop-out: one participant's screen share in a window of its own. The window's engine shares
// nothing with the main window: it gets its start record as JSON text, joins the media server with a
// viewer token of its own, subscribes only the target's screen-share video, plays no sound, and talks to
// the main window only through messages (commands out; state, standby and re-initialisation in). The window
// is made once and kept: closing it, popping in or stopping only hide it and drain its media connection.

#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/i18n/translator.h"
#include "features/voice/ui_state/popout_window_host.h"

class QAbstractButton;
class QSlider;
class QTimer;

namespace talemo::voice {
class VideoFrameSource;
}

namespace talemo::calls {

// The start record of a pop-out (all ten keys required).
struct StreamPopoutInit {
    QString token;
    QString url;
    QString roomName;
    QString channelId;
    QString targetUserId;
    QString targetName;
    bool isSelf = false;
    double streamVolume = 100;
    bool streamMuted = false;
    QString locale;

    // The keys in this order, the volume as a number.
    QString toJson() const;
    // Throws std::invalid_argument naming the first key that is missing or of another type.
    static StreamPopoutInit fromJson(const QString& text);
    bool operator==(const StreamPopoutInit&) const = default;
};

// One step of a drain: a failure or a step that outlasts its time-out is logged and skipped.
struct PopoutDrainStep {
    QString label;
    std::function<QCoro::Task<>()> run;  // may be empty
    std::chrono::milliseconds timeout;
};
// Tells a drain that its step ended.
class PopoutDrainSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};
// Runs the steps in order; returns the labels of those that failed or timed out.
QCoro::Task<QStringList> runPopoutDrain(std::vector<PopoutDrainStep> steps);

// The pop-out's media connection, as much of it as the window uses.
struct PopoutTrack {
    QString sid;
    bool video = false;
    bool screenShare = false;  // the source is a screen share (its video or its sound)
    bool subscribed = false;
};
struct PopoutParticipant {
    QString identity;
    std::vector<PopoutTrack> tracks;
};
class PopoutRoom : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Fails with an exception; the room is then unusable.
    virtual QCoro::Task<> connect(QString url, QString token) = 0;
    virtual std::vector<PopoutParticipant> participants() const = 0;
    virtual void subscribe(const QString& sid) = 0;
    virtual std::shared_ptr<voice::VideoFrameSource> video(const QString& sid) const = 0;
    // 960×540 when `fixed540`, else the highest layer.
    virtual void requestQuality(const QString& sid, bool fixed540) = 0;
    virtual QCoro::Task<> disconnect() = 0;
Q_SIGNALS:
    // A participant joined or left, a track was published, unpublished, subscribed or unsubscribed.
    void changed();
    // The connection was lost.
    void lost();
};
using PopoutRoomFactory = std::function<std::unique_ptr<PopoutRoom>()>;
// Rooms on the media-server client (the voice engine's media settings: sound off in tests).
PopoutRoomFactory mediaServerPopoutRooms();

// The user id of a media-server identity: the part before the first "#".
QString popoutUserOfIdentity(const QString& identity);

enum class PopoutConnState { connecting, waiting, live, failed, idle };

// How a pop-out reaches the main window (window 0) and the runner's close guard.
struct PopoutLinks {
    // Sends a "streamPopout:command"; throws when it cannot be delivered.
    std::function<QCoro::Task<>(QString commandJson)> command;
    // "confirmClose" on the lifecycle channel: the window may hide.
    std::function<void()> confirmClose;
    // A re-initialisation came while a close ran: the window stays and forgets that close.
    std::function<void()> reopened;
};

// The pop-out's view: its connection, the picture and the control bar.
class StreamPopoutView : public QWidget {
    Q_OBJECT
public:
    StreamPopoutView(StreamPopoutInit init, PopoutRoomFactory rooms, PopoutLinks links,
                     QWidget* parent = nullptr);
    ~StreamPopoutView() override;

    const StreamPopoutInit& init() const { return init_; }
    PopoutConnState connState() const { return conn_; }
    double streamVolume() const { return volume_; }
    bool streamMuted() const { return muted_; }
    bool fixed540() const { return fixed540_; }
    bool draining() const { return draining_; }
    QString statusText() const;

    // The main window's messages ("streamPopout:state", "streamPopout:standby", "streamPopout:reinit");
    // ends when handled. Other methods are ignored.
    QCoro::Task<> handleMessage(QString method, QString argument);
    // "requestClose" from the close guard: tells the main window, drains, then confirms.
    QCoro::Task<> requestClose();
    QCoro::Task<> standby();
    QCoro::Task<> reinit(StreamPopoutInit next);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Drains the media connection; while a drain runs, waits for it instead of starting another.
    QCoro::Task<> drain();
    QCoro::Task<> connectRoom();
    void subscribeTarget();
    void onRoomChanged();
    void applyQuality();
    void setConn(PopoutConnState state);
    void showTrack(const QString& sid);
    void clearTrack();
    void command(QString type, std::optional<QJsonValue> value = std::nullopt);
    void refreshBar();
    void layoutBar();
    void setControlsShown(bool shown);

    StreamPopoutInit init_;
    PopoutRoomFactory rooms_;
    PopoutLinks links_;
    i18n::Translator tr_;
    double volume_ = 100;
    bool muted_ = false;
    std::unique_ptr<PopoutRoom> room_;
    std::vector<QMetaObject::Connection> roomEvents_;
    QString shownSid_;
    std::shared_ptr<voice::VideoFrameSource> shownVideo_;
    std::function<void()> stopFrames_;
    PopoutConnState conn_ = PopoutConnState::connecting;
    bool draining_ = false;
    PopoutDrainSignal* drained_ = nullptr;  // emits when a drain ends
    // Standby, close and re-initialisation requests each take the next number; re-initialisations also
    // the next of their own. A re-initialisation overtaken by a standby or close does not connect, and a
    // close overtaken by a re-initialisation does not hide the window.
    std::uint64_t requests_ = 0;
    std::uint64_t reinits_ = 0;
    bool controlsShown_ = false;
    bool fixed540_ = false;
    double zoom_ = 1.0;
    QPointF pan_;
    QPointF dragFrom_;
    QWidget* bar_ = nullptr;
    QAbstractButton* mute_ = nullptr;
    QSlider* slider_ = nullptr;
    QWidget* volumeText_ = nullptr;
    QAbstractButton* quality_ = nullptr;
    QAbstractButton* popIn_ = nullptr;
    QAbstractButton* stop_ = nullptr;
    bool syncingSlider_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The pop-out's top-level window with the close guard: the close box never closes it; it asks the view to
// drain ("requestClose") and hides on "confirmClose", at once when the view has no handler, or after the
// 15 s backstop. While an application-modal dialog is open the close waits, checked every 250 ms.
class StreamPopoutWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds drainBackstop{15000};
    static constexpr std::chrono::milliseconds modalRecheck{250};

    StreamPopoutWindow(StreamPopoutInit init, PopoutRoomFactory rooms, QWidget* parent = nullptr);
    StreamPopoutView* view() const { return view_; }
    bool closeInProgress() const { return closing_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void guardClose();
    void confirmClose();

    StreamPopoutView* view_ = nullptr;
    bool closing_ = false;
    QTimer* backstop_ = nullptr;
};

// The process's pop-out windows, addressed by id (from 1; the main window is 0). Messages to a window and
// its commands to the main window go through the event loop, as between two engines.
class InProcessPopoutHost : public voice::PopoutWindowHost {
public:
    explicit InProcessPopoutHost(PopoutRoomFactory rooms);
    ~InProcessPopoutHost() override;
    std::int64_t create(const QString& startText) override;
    void setFrame(std::int64_t windowId, QRect frame) override;
    void center(std::int64_t windowId) override;
    void setTitle(std::int64_t windowId, const QString& title) override;
    void show(std::int64_t windowId) override;
    void hide(std::int64_t windowId) override;
    QCoro::Task<> invoke(std::int64_t windowId, QString method, QString argument) override;
    StreamPopoutWindow* window(std::int64_t windowId) const;
    int windowCount() const { return int(windows_.size()); }
    // Closes and deletes every window (before the application goes).
    void destroyAll();

private:
    StreamPopoutWindow* need(std::int64_t windowId) const;
    PopoutRoomFactory rooms_;
    QHash<std::int64_t, QPointer<StreamPopoutWindow>> windows_;
    std::int64_t next_ = 1;
};

}  // namespace talemo::calls
