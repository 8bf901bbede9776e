#pragma once

// The phone chat's notices of a refused permission, above its composer: the microphone's while a voice
// note of this conversation was refused for it ("voice-rec-nomic"), then the camera's for a video note
// ("video-rec-nocamera"); each button opens the phone's settings of the application. Nothing while neither
// refusal names the conversation.

#include <QString>

#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::chat {

class PhonePermissionRows final : public ui::Screen {
public:
    PhonePermissionRows(QString conversationId, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QString conversationId_;
    QVBoxLayout* column_;
    QWidget* mic_ = nullptr;
    QWidget* camera_ = nullptr;
};

}  // namespace talemo::chat
