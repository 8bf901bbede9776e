// The composer in the phone layout: the same composer (its field, drafts, mentions, uploads and send path)
// shown as the phone dock at the bottom of the chat instead of the desktop capsule.

#include <QVBoxLayout>

#include "core/platform/window_state.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/phone_composer_dock.h"
#include "features/shell/shell_slots.h"
#include "features/voice/ui_state/voice_resume.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/kit/env.h"

namespace talemo::composer {

void Composer::buildPhoneDock(QWidget* chat) {
    // The desktop rows stay (the composer's logic updates them) but are never shown: they move into a
    // hidden box, and the field moves into the dock's input card.
    auto* desktop = new QWidget(this);
    desktop->setObjectName(QStringLiteral("composer-desktop-rows"));
    desktop->hide();
    for (QWidget* w :
         {banner_, tiles_, static_cast<QWidget*>(uploadError_), inputRow_, static_cast<QWidget*>(counter_)})
        w->setParent(desktop);
    PhoneDockParams p;
    p.conversationId = params_.conversationId;
    p.allowVoiceNotes = params_.allowVoiceNotes;
    p.allowAttachments = params_.allowAttachments;
    p.vault = params_.vault;
    p.field = field_;
    p.area = chat;
    p.onSend = [this](const QString&) { send(); };
    p.onUpload = [this](const QStringList& paths) { attachFiles(paths); };
    p.onPickColor = [this] { openColorPanel(); };
    p.color = [this] { return color_; };
    p.onExpressions = [this] {
        if (auto* c = ui::envOf(this).container())
            shell::openShell(shell::ShellOpener::emojiPanel, *c, dock_);
    };
    p.onRemoveAttachment = [this](int index) { removeAttachment(index); };
    p.onRemovePending = [this](int id) { removePending(id); };
    // A voice bar (connected to a voice channel or call) or the voice-resume card sits above the dock.
    p.lifted = [this] {
        return read(voice::voiceControllerProvider).surface.has_value() ||
               read(voice::voiceResumeProvider).has_value();
    };
    dock_ = new PhoneComposerDock(this, std::move(p));
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(dock_);
    field_->show();
}

QWidget* Composer::fieldAnchor() const {
    return dock_ ? dock_->inputCard() : capsule_;
}

void Composer::syncPhoneDock() {
    if (!dock_) return;
    dock_->setAttachments(attachments_);
    dock_->setPendingUploads(pending_);
    dock_->setUploadError(uploadError_text_);
}

}  // namespace talemo::composer
