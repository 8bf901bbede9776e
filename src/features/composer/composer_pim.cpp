// The composer's side of a question to the AI assistant: the "/pim" hint and its completion, and what
// follows a sent question: the wait until the server stored it, the agent's run with the conversation as
// its scope and the recent messages as context, and the answer posted as a message of the agent.

#include <QKeyEvent>
#include <algorithm>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/ai/agent/agent_run_controller.h"
#include "features/ai/ai_controller.h"
#include "features/ai/ai_think.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_slash.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/conversations/outbox/outbox_future.h"
#include "shared/error_texts/refusal_texts.h"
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

std::optional<QString> Composer::pimQuestionOf(const QString& content, bool withAttachments) const {
    if (!params_.allowAi || !params_.conversationId || withAttachments) return std::nullopt;
    if (!isPimQuestion(content) || content.size() <= 5) return std::nullopt;
    const QString question = content.mid(5).trimmed();
    if (question.isEmpty()) return std::nullopt;
    return question;
}

QCoro::Task<> Composer::runPimOnceStored(QPointer<Composer> self, conversations::OutboxTicket ticket,
                                         QString question) {
    if (!self) co_return;
    state::ProviderContainer* graph = &self->container();
    auto& messagesController = graph->read(conversations::messagesControllerProvider.notifier());
    const state::AliveToken account = messagesController.aliveToken();
    const QString clientId = ticket.item.clientId;
    // The first of: the stored message, the question budget, a refusal of this message.
    auto outcome = std::make_shared<conversations::OutboxPromise<bool>>();
    auto timer = std::shared_ptr<state::ClockTimer>(graph->read(state::clockProvider)->createTimer([outcome] {
        outcome->fail(std::make_exception_ptr(std::runtime_error("pim question not stored")));
    }));
    timer->start(kPimQuestionBudget);
    std::weak_ptr<conversations::OutboxFuture<QString>::State> stored = ticket.serverId.state();
    ticket.serverId.then([outcome, stored] {
        const auto state = stored.lock();
        if (!state) return;
        if (state->error)
            outcome->fail(state->error);
        else
            outcome->complete(true);
    });
    auto refusedReason = std::make_shared<std::optional<QString>>();
    state::ProviderSubscription refusals =
        graph->listen(conversations::messagesControllerProvider,
                      [outcome, clientId, refusedReason](const conversations::MessagesState*,
                                                         const conversations::MessagesState& next) {
                          if (!next.refusal || next.refusal->clientId != clientId || outcome->isReady())
                              return;
                          *refusedReason = next.refusal->reason;
                          outcome->fail(std::make_exception_ptr(conversations::OutboxNotSent(
                              conversations::OutboxFailure::refused, next.refusal->reason)));
                      });
    std::exception_ptr failure;
    try {
        const conversations::OutboxFuture<bool> settled = outcome->future();
        co_await settled;
    } catch (...) {
        failure = std::current_exception();
    }
    if (account) {
        timer->stop();
        refusals.close();
    }
    if (!failure) {
        if (!self) co_return;
        auto running = runPim(self, question);
        co_await std::move(running);
        co_return;
    }
    if (state::caughtAs<conversations::OutboxCancelled>(failure) ||
        state::caughtAs<conversations::OutboxAbandoned>(failure))
        co_return;
    logging::AppLogger::root().warning(QStringLiteral("composer pim.question ") + clientId +
                                       QStringLiteral(": ") + state::errorText(failure));
    if (!self) co_return;
    // A refusal with its own text is shown by the refusal toaster; nothing more here.
    if (*refusedReason) {
        if (const i18n::Translator* tr = ui::envOf(self).translator();
            tr && error_texts::sendRefusalText(*tr, **refusedReason))
            co_return;
    }
    ui::showStatusToast(self, pimText(self, "composer.pimFailed"));
}

QCoro::Task<> Composer::runPim(QPointer<Composer> self, QString question) {
    if (!self || !self->params_.conversationId) co_return;
    const QString conversationId = *self->params_.conversationId;
    state::ProviderContainer* graph = &self->container();
    auto& aiController = graph->read(ai::aiControllerProvider.notifier());
    // The run belongs to the composer's account; the composer itself is checked on its own.
    const state::Owner owner(graph->ownerToken());
    auto loading = state::owned(owner, aiController.ensureLoaded());
    co_await loading;
    if (!self) co_return;

    // The open AI chat's model when it can run the agent, else the first that can.
    const ai::AiState ai = graph->read(ai::aiControllerProvider);
    std::optional<QString> model;
    if (const auto* chat = ai.activeChat())
        for (const auto& m : ai.models)
            if (m.id == chat->model && m.tools) model = m.id;
    if (!model)
        for (const auto& m : ai.models)
            if (m.tools) {
                model = m.id;
                break;
            }
    if (!model) {
        logging::AppLogger::root().info(QStringLiteral("composer pim.noModel: ") + conversationId);
        ui::showStatusToast(self, pimText(self, "composer.pimNoModel"));
        co_return;
    }

    auto& messagesController = graph->read(conversations::messagesControllerProvider.notifier());
    const std::vector<conversations::UiMessage> rows =
        self->params_.isDm ? messagesController.dmBucket().rows() : messagesController.channelBucket().rows();
    const std::optional<QString> note = pimContextNote(rows);

    auto running = state::owned(
        owner,
        graph->read(ai::agentRunControllerProvider.notifier()).run(*model, question, conversationId, note));
    const ai::AgentOutcome outcome = co_await running;
    if (!self) co_return;
    if (outcome.error) {
        ui::showStatusToast(self, pimText(self, "composer.pimFailed"));
        co_return;
    }
    const QString answer = ai::stripThink(outcome.text.value_or(QString())).trimmed();
    if (answer.isEmpty()) co_return;
    try {
        conversations::OutboxTicket posted = messagesController.enqueueSend(
            conversationId,
            conversations::SendOptions{
                .content = answer, .aiSource = QStringLiteral("agent"), .consumeReply = false});
        static_cast<void>(posted);
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("composer pim.post: ") +
                                           QString::fromUtf8(e.what()));
        if (self) ui::showStatusToast(self, pimText(self, "composer.pimFailed"));
    }
}

}  // namespace talemo::composer
