// The composer in the phone layout: the same composer (its field, drafts, mentions, uploads and send path)
// shown as the phone dock at the bottom of the chat instead of the desktop capsule.

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <optional>
#include <tuple>

#include "core/platform/window_state.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/phone_composer_dock.h"
#include "features/expressions/panel/suggest_strips.h"
#include "features/voice/ui_state/voice_resume.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/short_tap.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"

namespace talemo::composer {

namespace {

// A short tap that begins and ends outside the field and its group (the dock's input row and the
// overlays over the field) takes the focus away from the field; a drag or a long press outside keeps it.
class TapOutside : public QObject {
public:
    TapOutside(QObject* parent, ComposerField* field, std::function<bool(QPoint)> inGroup)
        : QObject(parent), field_(field), inGroup_(std::move(inGroup)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
        // Each pointer event is seen once: as its widget receives it, not again as it goes on to parents.
        if (!watched->isWidgetType()) return false;
        const auto* seen = static_cast<QMouseEvent*>(event);
        const auto key = std::make_tuple(int(type), seen->timestamp(), seen->globalPosition());
        if (key == last_) return false;
        last_ = key;
        if (!field_ || !field_->hasFocus()) {
            down_.reset();
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const shell_slots::TapPoint at{int(mouse->button()), qint64(mouse->timestamp()),
                                       mouse->globalPosition()};
        if (type == QEvent::MouseButtonPress) {
            down_.reset();
            if (!inGroup_(mouse->globalPosition().toPoint())) down_ = at;
            return false;
        }
        const auto down = std::exchange(down_, std::nullopt);
        if (shell_slots::endsShortTapOutside(down, at, menuHoldsTap())) field_->clearFocus();
        return false;
    }

private:
    // A menu open over the window takes the tap itself.
    bool menuHoldsTap() const {
        if (QApplication::activePopupWidget()) return true;
        for (const ui::Layer* layer : field_->window()->findChildren<ui::Layer*>())
            if (layer->isVisible() && !layer->isClosed() && layer->name().contains(QLatin1String("menu")))
                return true;
        return false;
    }

    QPointer<ComposerField> field_;
    std::function<bool(QPoint)> inGroup_;
    std::optional<shell_slots::TapPoint> down_;
    std::tuple<int, quint64, QPointF> last_{0, 0, {}};
};

}  // namespace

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
            shell_slots::openShell(shell_slots::ShellOpener::emojiPanel, *c, dock_);
    };
    if (actions_.agentSteps && params_.conversationId)
        p.agentSteps = actions_.agentSteps(container(), *params_.conversationId, true);
    p.onRemoveAttachment = [this](int index) { removeAttachment(index); };
    p.onRemovePending = [this](int id) { removePending(id); };
    // A voice bar (connected to a voice channel or call) or the voice-resume card sits above the dock.
    p.lifted = [this] {
        return read(voice::voiceControllerProvider).active.has_value() ||
               read(voice::voiceResumeProvider).has_value();
    };
    dock_ = new PhoneComposerDock(this, std::move(p));
    // The emoji and sticker strips stand above the dock's input card, not the hidden desktop capsule.
    if (strips_) strips_->setAnchor(dock_->inputCard());
    tapOutside_ = new TapOutside(this, field_, [this](QPoint global) { return inFieldGroup(global); });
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
    dock_->setAttachments(sending_->attachments(), sending_->tilePictures());
    dock_->setPendingUploads(sending_->pendingUploads());
    dock_->setUploadError(sending_->uploadError());
}

}  // namespace talemo::composer
