#pragma once

// The media side of a voice session as the session sees it: one connection to a media-server room at a
// time, with its connection state, errors, the local participant's identity and whether it may publish.
// The media client itself implements it; tests use a fake.

#include <QCoroTask>
#include <QString>
#include <functional>

#include "features/voice/session/voice_session_types.h"

namespace talemo::voice {

enum class TransportDisconnectReason { switchChannel, sessionEnd, userLeave, appExit };

// The user id of a media identity: the text before the first "#" ("42#camera" is user 42's camera).
QString voiceUserIdFromIdentity(const QString& identity);

struct VoiceTransportSubscription {
    std::function<void(VoiceConnectionState)> onStateChange = nullptr;
    std::function<void(const QString&)> onError = nullptr;
    std::function<void(const QString&)> onIdentity = nullptr;
    std::function<void(bool)> onCanPublish = nullptr;
};

class VoiceTransport {
public:
    virtual ~VoiceTransport() = default;
    // Connects to the room at `url` with the access token; fails with the media client's failure. The token
    // is a secret: implementations never log it, nor a URL that carries it.
    virtual QCoro::Task<> connect(QString url, QString token) = 0;
    virtual QCoro::Task<> disconnect(TransportDisconnectReason reason) = 0;
    virtual VoiceConnectionState state() const = 0;
    // The returned function ends the subscription.
    virtual std::function<void()> subscribe(VoiceTransportSubscription subscription) = 0;
};

}  // namespace talemo::voice
