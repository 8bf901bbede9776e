// The composer's side of a question to the AI assistant: the "/pim" hint and its completion, and what
// follows a sent question. The assistant (its models and the agent) is not part of this build: a question
// is posted as an ordinary message, and the composer then finds no model that can run the agent and says
// so ("composer.pimNoModel"), as it does whenever no tool-capable model is offered.

#include <QKeyEvent>
#include <algorithm>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_slash.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::composer {

namespace {

QString pimText(const QWidget* w, const char* key) {
    if (const i18n::Translator* t = ui::envOf(w).translator()) return t->t(key);
    return QString::fromLatin1(key);
}

}  // namespace

bool Composer::slashHintShown() const {
    return slashHint_ && slashHint_->isVisible();
}

void Composer::syncSlashHint() {
    const bool active = slashQueryActive(field_->text(), field_->selectionStart(), field_->selectionEnd(),
                                         params_.allowAi, editing_.has_value());
    if (!active) {
        if (slashHintShown()) slashHint_->hide();
        return;
    }
    // Shown above the capsule from its left edge, over the window (the chat's own area may end at the
    // composer).
    QWidget* host = this;
    while (host->parentWidget()) host = host->parentWidget();
    if (!slashHint_) {
        slashHint_ = new SlashHint(
            pimText(this, "composer.slashPim"),
            [self = QPointer<Composer>(this)] {
                if (self) self->applySlashPim();
            },
            host);
        // The hint lives on the window: it goes with this composer.
        connect(this, &QObject::destroyed, slashHint_.data(), &QObject::deleteLater);
    }
    const QPoint top = fieldAnchor()->mapTo(host, QPoint(0, 0));
    const int x = std::clamp(top.x(), 8, std::max(8, host->width() - slashHint_->width() - 8));
    slashHint_->move(x, std::max(8, top.y() - 6 - slashHint_->height()));
    slashHint_->raise();
    slashHint_->show();
}

void Composer::applySlashPim() {
    const SlashCompletion done = completeSlashPim(field_->text());
    field_->setValue(done.text, done.caret);
    if (slashHintShown()) slashHint_->hide();
    field_->setFocus(Qt::OtherFocusReason);
    onTextChanged();
}

bool Composer::slashKey(QKeyEvent* event) {
    if (!slashHintShown()) return false;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            applySlashPim();
            return true;
        case Qt::Key_Escape:
            slashHint_->hide();
            return true;
        default:
            return false;
    }
}

QCoro::Task<> Composer::runPim(QPointer<Composer> self, QString question) {
    if (!self || !self->params_.conversationId) co_return;
    // No assistant models in this build: none can run the agent.
    logging::AppLogger::root().info(QStringLiteral("composer pim.noModel: ") + *self->params_.conversationId);
    ui::showStatusToast(self, pimText(self, "composer.pimNoModel"));
    static_cast<void>(question);
    co_return;
}

}  // namespace talemo::composer
