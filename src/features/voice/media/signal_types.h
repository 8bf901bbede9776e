#pragma once

// Plain values of the media server's signalling messages, so that code above the signal client never sees
// the protobuf classes.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace talemo::voice::media {

enum class TrackKind { audio, video, data };
enum class TrackSourceKind { unknown, camera, microphone, screenShare, screenShareAudio };
enum class SignalTargetKind { publisher, subscriber };

// One simulcast layer of a published video: its quality (0 low, 1 medium, 2 high), the picture and bit
// rate it is encoded at, and its RTP stream id.
struct VideoLayerData {
    int quality = 2;
    int width = 0;
    int height = 0;
    int bitrate = 0;
    QString rid = {};
};

struct TrackData {
    QString sid;
    TrackKind kind = TrackKind::audio;
    QString name;
    bool muted = false;
    TrackSourceKind source = TrackSourceKind::unknown;
    QString mimeType;
    QString mid;
};

struct ParticipantData {
    QString sid;
    QString identity;
    QString name;
    QString metadata;
    bool disconnected = false;
    bool canPublish = false;
    bool canSubscribe = false;
    std::vector<TrackData> tracks;
};

struct ServerInfoData {
    QString nodeId;
    QString region;
    QString version;
    int protocol = 0;
};

struct JoinData {
    QString roomSid;
    QString roomName;
    ParticipantData participant;
    std::vector<ParticipantData> otherParticipants;
    QString serverVersion;
    QString serverRegion;
    bool subscriberPrimary = false;
    int pingIntervalS = 0;
    int pingTimeoutS = 0;
    ServerInfoData serverInfo;
};

struct SpeakerData {
    QString sid;
    float level = 0;
    bool active = false;
};

// What a resuming client tells the server it had set: its subscriber answer, the tracks it receives, the
// tracks it publishes (cid and track, with their mute) and the received tracks it paused.
struct SyncStateData {
    QString answerSdp;
    quint32 answerId = 0;
    QStringList subscribed;
    std::vector<std::pair<QString, TrackData>> published;
    QStringList disabled;
};

// How a resume of the signalling ended: the seat is back, the server refused it (the seat is gone; only a
// full reconnect helps), or it failed on the way (closed, late, refused connection: worth another try).
enum class ResumeResult { resumed, refused, failed };

// The name of a DisconnectReason value as the protocol spells it ("CLIENT_INITIATED").
QString disconnectReasonName(int reason);
int disconnectReasonValue(const QString& name);

}  // namespace talemo::voice::media
