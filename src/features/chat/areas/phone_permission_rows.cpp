#include "features/chat/areas/phone_permission_rows.h"

#include <QVBoxLayout>

#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/chat/voice_notes/phone_record_views.h"
#include "features/chat/voice_notes/record_mode.h"
#include "features/voice/mic/voice_gains.h"

namespace talemo::chat {

namespace {

// The system's settings page is opened for the rows that offered it.
void openSettings(const QObject* rows) {
    const state::Owner owner(rows);
    state::spawnFor(owner)(voice::openPhoneAppSettings(), QStringLiteral("chat permission settings"));
}

}  // namespace

PhonePermissionRows::PhonePermissionRows(QString conversationId, QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)) {
    setObjectName(QStringLiteral("phone-permission-rows"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    watch(chat::micDeniedProvider);
    watch(chat::camDeniedProvider);
    refresh();
}

void PhonePermissionRows::refresh() {
    const bool mic = !conversationId_.isEmpty() && read(chat::micDeniedProvider) == conversationId_;
    const bool camera = !conversationId_.isEmpty() && read(chat::camDeniedProvider) == conversationId_;
    if (mic && !mic_) {
        mic_ = chat::makeVoiceNoteNoMicRow(this, [this] { openSettings(this); });
        column_->insertWidget(0, mic_);
    } else if (!mic && mic_) {
        mic_->hide();
        mic_->deleteLater();
        mic_ = nullptr;
    }
    if (camera && !camera_) {
        camera_ = chat::makeVideoNoteNoCameraRow(this, [this] { openSettings(this); });
        column_->addWidget(camera_);
    } else if (!camera && camera_) {
        camera_->hide();
        camera_->deleteLater();
        camera_ = nullptr;
    }
    setVisible(mic || camera);
}

}  // namespace talemo::chat
