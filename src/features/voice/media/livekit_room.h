#pragma once

// One room on the media server: the signalling connection, the publisher and subscriber connections
// (when media is on) and the room's participants as the server reports them. Remote tracks are subscribed
// automatically when published (unless the room was joined without auto-subscribe); `setSubscribed`
// changes that per track, and `setTrackEnabled` pauses and resumes a subscribed track through the track
// settings, without renegotiating its m-line. A signalling connection that is lost, or that the server asks
// to resume, is resumed while the media keeps flowing: the room is reconnecting meanwhile, and connected
// again once the server has the seat back and knows what changed in between.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "features/voice/media/media_pipeline.h"
#include "features/voice/media/signal_types.h"

namespace talemo::voice::media {

class SignalClient;

struct RoomOptions {
    bool media = true;          // false: signalling only (no peer connections, no sound)
    bool loopbackOnly = false;  // ICE on 127.0.0.1 only
    bool autoSubscribe = true;
    int connectTimeoutMs = 10000;
    QString outputDevice = {};
    bool playback = true;  // false: a connection that only publishes plays nothing
    // A lost signalling connection is resumed (the seat and the peer connections stay) after each of
    // these pauses in turn, each try waiting at most `resumeTimeoutMs` for the server's answer; when all
    // fail, or the server refuses, the room is lost.
    std::vector<int> resumeDelaysMs = {0, 300, 1200, 2700};
    int resumeTimeoutMs = 3000;
};

enum class RoomState { disconnected, connecting, connected, reconnecting };

class LiveKitRoom : public QObject {
    Q_OBJECT
public:
    explicit LiveKitRoom(RoomOptions options, QObject* parent = nullptr);
    ~LiveKitRoom() override;

    // Joins; fails with std::runtime_error and leaves the room disconnected.
    QCoro::Task<> connect(QString url, QString token);
    // Leaves with CLIENT_INITIATED (or the given DisconnectReason value) and tears the media down.
    void disconnect(int reason = 1);
    // Sends the leave and stops the media at once, then waits at most `wait` for the server to close the
    // signalling socket, as it does once it has let the participant go; false when it did not in time (or
    // the room went away meanwhile). The socket goes with the room either way.
    QCoro::Task<bool> leave(int reason, std::chrono::milliseconds wait);

    RoomState state() const { return state_; }
    QString name() const { return join_ ? join_->roomName : QString(); }
    QString localIdentity() const { return local_.identity; }
    QString localSid() const { return local_.sid; }
    bool canPublish() const { return local_.canPublish; }
    std::optional<ServerInfoData> serverInfo() const;
    QString joinRegion() const { return join_ ? join_->serverRegion : QString(); }
    QString joinVersion() const { return join_ ? join_->serverVersion : QString(); }
    int pingIntervalS() const { return join_ ? join_->pingIntervalS : 0; }
    int pingTimeoutS() const { return join_ ? join_->pingTimeoutS : 0; }

    std::vector<ParticipantData> remoteParticipants() const;
    std::optional<ParticipantData> participantOfTrack(const QString& trackSid) const;
    bool isSubscribed(const QString& trackSid) const { return subscribed_.contains(trackSid); }
    bool isTrackEnabled(const QString& trackSid) const { return !disabled_.contains(trackSid); }
    const std::vector<SpeakerData>& speakers() const { return speakers_; }

    // The microphone: publishes a track (add-track by cid, then the publisher offer); returns its sid.
    QCoro::Task<QString> publishMicrophone(CaptureOptions options, bool muted);
    // Unpublishing (the microphone or a video) removes the track's sender and renegotiates: the server
    // takes the track out of the room. A later track may take the withdrawn m-line over.
    void unpublishMicrophone();
    QString microphoneSid() const { return micSid_; }
    // Mute drops the captured audio before the encoder and tells the server.
    void setMicrophoneMuted(bool muted);
    bool microphoneMuted() const;
    void restartMicrophone(const CaptureOptions& options);
    void setMicrophoneGain(double gain);
    QString microphoneCid() const { return micSid_.isEmpty() ? QString() : micCid_; }

    // A video track (camera or screen share) of this connection: add-track, then the capture branch and a
    // new publisher offer. Returns the track's sid; the captured pictures also go to `selfView`.
    QCoro::Task<QString> publishVideo(VideoCaptureSpec spec, QString name, TrackSourceKind source,
                                      std::shared_ptr<VideoFrameSource> selfView);
    void unpublishVideo(const QString& trackSid);
    // The msid of a published video track (its capture branch in `media()`), empty when unknown.
    QString videoCid(const QString& trackSid) const { return videoCids_.value(trackSid); }
    // The decoded pictures of a received video track (none without media).
    std::shared_ptr<VideoFrameSource> remoteVideo(const QString& trackSid) const;
    // One reading of a connection's statistics (empty without media, or when the room goes meanwhile).
    QCoro::Task<std::vector<MediaStatsReport>> stats(SignalTargetKind target) const;
    // The round trip of the signalling pings to the media server, in ms; 0 before the first answer.
    qint64 signalRoundTripMs() const;

    void setSubscribed(const QString& trackSid, bool subscribed);
    void setTrackEnabled(const QString& trackSid, bool enabled);
    // The largest picture worth receiving of a video track (0 x 0: no limit); each track settings message
    // carries the whole setting, so a pause keeps it and it keeps the pause.
    void setTrackDimensions(const QString& trackSid, int width, int height);
    void setTrackVolume(const QString& trackSid, double volume);
    std::optional<double> trackLevelDb(const QString& trackSid) const;
    QStringList playingTracks() const;
    void setOutputDevice(const QString& device);
    MediaPipeline* media() const { return media_.get(); }

Q_SIGNALS:
    void stateChanged(talemo::voice::media::RoomState state);
    // The room was lost or the server sent us away: "ping timeout", "signal closed" or a DisconnectReason
    // name ("PARTICIPANT_REMOVED").
    void disconnected(QString reason);
    void canPublishChanged(bool canPublish);
    // A remote participant joined or left, or a remote track was published, unpublished, subscribed or
    // unsubscribed.
    void remoteChanged();
    void speakersChanged();
    void trackPlaying(QString trackSid);
    // The capture of a published video ended on its own.
    void videoEnded(QString trackSid);

private:
    void setState(RoomState state);
    void wireSignal();
    void onParticipants(const std::vector<ParticipantData>& list);
    void lost(const QString& reason);
    void signalLost(const QString& why, int reason);
    QCoro::Task<> resumeSignal(QString why, int reason, quint64 episode);
    void syncAfterResume();
    void sendTrackSettings(const QString& trackSid);
    void teardown();
    template <typename Remove>
    void withdraw(const QString& trackSid, Remove remove);
    // The SDP steps, each answered from the event loop once webrtcbin has made it.
    QCoro::Task<> answerOffer(QString sdp, quint32 id);
    QCoro::Task<> takeAnswer(QString sdp);
    // Offers the publisher connection without a withdrawn track; when that fails, the track is muted at
    // the server instead.
    QCoro::Task<> withdrawOffer(QString trackSid);
    QCoro::Task<QString> addTrack(QString cid, QString name, TrackKind kind, TrackSourceKind source,
                                  bool muted, int width, int height, std::vector<VideoLayerData> layers = {});

    RoomOptions options_;
    std::unique_ptr<SignalClient> signal_;
    std::unique_ptr<MediaPipeline> media_;
    // What the server sent for the media connections between its join answer and the pipeline being made
    // (the join is taken from the event loop, and an offer read with it comes first): played once it is.
    std::vector<std::function<void()>> early_;
    std::unique_ptr<JoinData> join_;
    RoomState state_ = RoomState::disconnected;
    ParticipantData local_;
    QHash<QString, ParticipantData> remotes_;  // by participant sid
    QSet<QString> subscribed_;
    QSet<QString> disabled_;
    QHash<QString, QSize> dimensions_;  // received video: the largest picture asked for
    std::vector<SpeakerData> speakers_;
    QString micSid_;
    QString micCid_;
    bool micMuted_ = false;
    QHash<QString, QString> videoCids_;             // published video: sid -> cid
    QHash<QString, TrackSourceKind> videoSources_;  // published video: sid -> source
    QString url_;
    QString token_;  // kept for a resume while the room lives; never logged
    quint64 resumeEpisode_ = 0;
    quint32 offerId_ = 0;
};

}  // namespace talemo::voice::media
