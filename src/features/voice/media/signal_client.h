#pragma once

// Our client of the media server's signalling protocol (LiveKit, protocol 16): one WebSocket carrying
// protobuf SignalRequest / SignalResponse messages. It joins with the access token, keeps the connection
// alive with pings at the join's interval and gives up after the join's ping time-out, and turns every
// response into a Qt signal with plain values. The token is a secret: it is never logged, nor the URL
// that carries it.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

#include "features/voice/media/signal_types.h"

class QWebSocket;
class QUrl;

namespace talemo::voice::media {

struct SignalOptions {
    bool autoSubscribe = true;
    int joinTimeoutMs = 10000;
};

class SignalClient : public QObject {
    Q_OBJECT
public:
    explicit SignalClient(QObject* parent = nullptr);
    ~SignalClient() override;

    // Opens the socket and waits for the join answer; fails with std::runtime_error (refused, closed,
    // unreadable or late answer).
    QCoro::Task<JoinData> connect(QString url, QString token, SignalOptions options);
    // Takes the seat `participantSid` back over a new socket after the old one was lost (the server keeps
    // the seat and the peer connections for a while): the query names the seat and the reason
    // ("reconnect=1", "sid", "reconnect_reason"), the answer is the server's reconnect response. Messages
    // of the seat then arrive as before.
    QCoro::Task<ResumeResult> resume(QString url, QString token, QString participantSid, int reason,
                                     SignalOptions options);
    void sendSyncState(const SyncStateData& state);
    bool isOpen() const;
    // The socket is connected or still closing.
    bool socketActive() const;
    // Sends a leave with the reason (a DisconnectReason value); the server closes the socket on it, and the
    // socket is closed from here only if it has not within a short grace. Closing at once could reset the
    // connection while an answer from the server is still unread, and a reset drops the leave on its way.
    void leave(int reason);
    // Sends a leave with the reason and leaves the socket for the server to close (as it does after a
    // leave); the socket is no longer watched for pings or counted as lost.
    void sendLeave(int reason);
    // Closes without a leave (a lost connection as the server sees it).
    void abort();

    void sendOffer(const QString& sdp, quint32 id);
    void sendAnswer(const QString& sdp, quint32 id);
    void sendTrickle(const QString& candidateJson, SignalTargetKind target);
    // `width` and `height` describe a video track (0 for audio).
    void sendAddTrack(const QString& cid, const QString& name, TrackKind kind, TrackSourceKind source,
                      bool muted, int width = 0, int height = 0,
                      const std::vector<VideoLayerData>& layers = {});
    void sendMute(const QString& trackSid, bool muted);
    void sendSubscription(const QStringList& trackSids, bool subscribe);
    // `width` and `height` (0: no limit) tell the server the largest picture worth sending of a video.
    void sendTrackSettings(const QStringList& trackSids, bool disabled, int width = 0, int height = 0);

    // The last round trip measured by the pings, in milliseconds (0 before the first pong).
    qint64 rttMs() const { return rttMs_; }

Q_SIGNALS:
    void offerReceived(QString sdp, quint32 id);
    void answerReceived(QString sdp, quint32 id);
    void trickleReceived(QString candidateJson, talemo::voice::media::SignalTargetKind target);
    void participantsUpdated(std::vector<talemo::voice::media::ParticipantData> participants);
    void trackPublished(QString cid, talemo::voice::media::TrackData track);
    void trackUnpublished(QString trackSid);
    void trackSubscribed(QString trackSid);
    void muteRequested(QString trackSid, bool muted);
    void speakersChanged(std::vector<talemo::voice::media::SpeakerData> speakers);
    void subscriptionPermissionChanged(QString participantSid, QString trackSid, bool allowed);
    void requestRefused(QString message);
    // The server asked us to leave: `reason` is the DisconnectReason name, `action` 0 disconnect,
    // 1 resume, 2 reconnect.
    void leaveRequested(QString reason, bool canReconnect, int action);
    // The connection ended without a leave from either side: "ping timeout" or "signal closed".
    void closed(QString why);
    // The socket is closed, whoever closed it (also after our own leave).
    void socketClosed();
    void joinSettled();

private:
    void makeSocket();
    void onBinary(const QByteArray& bytes);
    void sendRequest(const std::string& bytes);
    void sendPing();
    void onPongTimeout();
    void startPingTimers();
    void stopTimers();

    QWebSocket* socket_ = nullptr;
    QTimer pingTimer_;
    QTimer pongTimeout_;
    QTimer closeGrace_;
    // A leave asked for while the socket was still opening: sent once it opens.
    std::optional<int> leaveOnOpen_;
    bool joined_ = false;
    bool resuming_ = false;
    bool resumed_ = false;
    bool refused_ = false;
    bool closing_ = false;
    QString joinError_;
    std::unique_ptr<JoinData> join_;
    qint64 rttMs_ = 0;
};

}  // namespace talemo::voice::media
