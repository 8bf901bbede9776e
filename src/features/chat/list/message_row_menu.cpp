#include "features/chat/list/message_row_menu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <exception>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/actions/message_clipboard.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/chat/actions/reactions_dialog.h"
#include "features/chat/actions/report_dialog.h"
#include "features/chat/actions/select_text_sheet.h"
#include "features/chat/list/message_list_deeds.h"
#include "features/chat/list/message_list_screen.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/controller/reactions.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/pack_opener.h"
#include "features/expressions/stickers/sticker_frame_copy.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "shared/markdown/message_tokens.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::chat {

std::optional<contracts::AttachmentPayload> MessageRowMenu::menuGifOf(const conversations::UiMessage& m) {
    if (feedOf(screen_->section()).vault || m.sendState != conversations::MessageSendState::sent)
        return std::nullopt;
    if (!screen_->read(net::gatewayConnectionProvider).features.contains(QStringLiteral("gifs")))
        return std::nullopt;
    for (const auto& a : m.attachments)
        if (a.gif && a.id && !a.id->isEmpty()) return a;
    return std::nullopt;
}

std::optional<contracts::GifOfMessage> MessageRowMenu::knownGif(const conversations::UiMessage& m,
                                                                const QString& gifId) {
    const auto& known = screen_->read(expressions::gifsControllerProvider).ofMessage;
    const auto it = known.constFind(expressions::GifsController::messageKey(m.conversationId, m.id, gifId));
    if (it == known.constEnd()) return std::nullopt;
    return *it;
}

void MessageRowMenu::open(const conversations::UiMessage& m, RowMenuRequest request,
                          std::function<void()> closed) {
    const auto gif = menuGifOf(m);
    if (!gif || knownGif(m, *gif->id)) {
        openNow(m, std::move(request), std::move(closed));
        return;
    }
    struct Pending {
        bool opened = false;
    };
    auto pending = std::make_shared<Pending>();
    QPointer<MessageListScreen> self(screen_);
    auto open = [self, pending, m, request, closed]() mutable {
        if (pending->opened) return;
        pending->opened = true;
        if (!self) {
            if (closed) closed();
            return;
        }
        self->rowMenu().openNow(m, std::move(request), std::move(closed));
    };
    QTimer::singleShot(300, screen_, open);
    auto learn = [](QPointer<MessageListScreen> self, state::ProviderContainer* graph,
                    conversations::UiMessage m, QString gifId, std::function<void()> open) -> QCoro::Task<> {
        auto asking = graph->read(expressions::gifsControllerProvider.notifier())
                          .ofMessage(gifId, m.conversationId, m.id);
        co_await std::move(asking);
        if (!self) co_return;
        open();
    };
    state::spawnFor(self.data())(learn(self, &screen_->container(), m, *gif->id, open),
                                 QStringLiteral("messages gifState"));
}

std::optional<GifMenuSpec> MessageRowMenu::gifMenuFor(const conversations::UiMessage& m) {
    const auto gif = menuGifOf(m);
    if (!gif) return std::nullopt;
    const auto known = knownGif(m, *gif->id);
    const auto& auth = screen_->read(accounts::authControllerProvider);
    const bool guest = auth.user && auth.user->guestAccount;
    GifMenuSpec spec;
    QPointer<MessageListScreen> self(screen_);
    state::ProviderContainer* graph = &screen_->container();
    const contracts::AttachmentPayload attachment = *gif;
    if (known) spec.saved = known->savedId.has_value();
    // The GIF's save and catalog entries go through the GIF controller; a failure says "gifs.failed".
    enum class Deed { save, catalog };
    const auto deed = [self, graph, m, attachment](Deed what) {
        return [self, graph, m, attachment, what] {
            if (!self) return;
            auto run = [](QPointer<MessageListScreen> self, state::ProviderContainer* graph,
                          conversations::UiMessage m, QString gifId, Deed what) -> QCoro::Task<> {
                auto& controller = graph->read(expressions::gifsControllerProvider.notifier());
                const i18n::Translator tr = graph->read(i18n::translatorProvider);
                // The GIF is saved in the account of the message; the list is checked on its own.
                const state::Owner owner(graph->ownerToken());
                try {
                    if (what == Deed::save) {
                        auto saving =
                            state::owned(owner, controller.toggleMessageGif(gifId, m.conversationId, m.id));
                        const std::optional<QString> evicted = co_await saving;
                        if (self && evicted) {
                            ui::ToastOptions notice;
                            notice.kind = ui::StatusToastKind::notice;
                            ui::showStatusToast(self->view(), tr.t("gifs.evicted"), notice);
                        }
                    } else {
                        auto toggling =
                            state::owned(owner, controller.toggleCatalog(gifId, m.conversationId, m.id));
                        co_await toggling;
                    }
                } catch (const std::exception& e) {
                    logging::AppLogger::root().warning((what == Deed::save
                                                            ? QStringLiteral("message gif.save.error: ")
                                                            : QStringLiteral("message gif.catalog.error: ")) +
                                                       QString::fromUtf8(e.what()));
                    if (self) ui::showStatusToast(self->view(), tr.t("gifs.failed"));
                }
            };
            state::spawnFor(graph->ownerToken())(run(self, graph, m, *attachment.id, what),
                                                 QStringLiteral("messages gif"));
        };
    };
    if (!guest) spec.onToggleSaved = deed(Deed::save);
    if (!guest && known && known->mine) {
        spec.inCatalog = known->gifItemId.has_value();
        spec.onToggleCatalog = deed(Deed::catalog);
    }
    // A still of the GIF: its poster, as a picture.
    spec.onCopy = [self, attachment] {
        if (!self || !attachment.thumbUrl || !attachmentDeeds().copyImage) return;
        contracts::AttachmentPayload still = attachment;
        still.url = *attachment.thumbUrl;
        still.type = QStringLiteral("image/jpeg");
        attachmentDeeds().copyImage(self->view(), still);
    };
    // Saved to a file on the desktop, shared in the phone shell.
    spec.onDownload = [self, attachment] {
        if (!self) return;
        const auto& deeds = attachmentDeeds();
        const auto& save = platform::isMobileShell(self) && deeds.share ? deeds.share : deeds.saveAs;
        if (save) save(self->view(), attachment);
    };
    return spec;
}

void MessageRowMenu::openNow(const conversations::UiMessage& m, RowMenuRequest request,
                             std::function<void()> closed) {
    const i18n::Translator tr = screen_->read(i18n::translatorProvider);
    const bool vault = feedOf(screen_->section()).vault;
    const auto me = screen_->myId();
    const bool phone = platform::isMobileShell(screen_);
    QPointer<MessageListScreen> self(screen_);
    state::ProviderContainer* graph = &screen_->container();
    MessageMenuInput in;
    in.message = m;
    in.anchorRect = request.anchorRect;
    in.globalPosition = request.globalPosition;
    in.selectedText = request.selectedText;
    in.phoneRect = request.phoneRect;
    in.mineSide = request.mineSide;
    in.liftedSelection = request.liftedSelection;
    in.liftedTextRect = request.liftedTextRect;
    in.canEdit = canEditMessage(m, me);
    in.canDelete = canDeleteMessage(m, me, screen_->managesMessages(m.conversationId));
    in.canPin = canPinMessage(m, me, vault, !screen_->dm(), screen_->pinRight(m.conversationId));
    in.notSafe = !vault;
    in.reactionsOn = !vault && screen_->read(conversations::reactionGateProvider(m.conversationId)).mode !=
                                   contracts::ChannelReactionMode::off;
    in.readableText = screen_->readableText(m);
    const QString readable = in.readableText;
    in.onReply = [self, m] {
        if (self) self->controller().startReply(m);
    };
    in.onEdit = [self, m] {
        if (self) self->controller().startEdit(m);
    };
    in.onDelete = [self, graph, m, phone] {
        if (self) {
            const state::Owner owner(graph->ownerToken());
            state::spawnFor(owner)(confirmMessageDelete(self->view(), graph, m.id, phone, true),
                                   QStringLiteral("messages delete"));
        }
    };
    in.onPinToggle = [self, graph, m] {
        if (self) {
            const state::Owner owner(graph->ownerToken());
            state::spawnFor(owner)(toggleMessagePin(self->view(), graph, m.id, !m.pinned, m.conversationId),
                                   QStringLiteral("messages pin"));
        }
    };
    in.onCopyText = [readable, content = m.content] { copyMessageText(readable, content); };
    in.onSelectText = [self, readable] {
        if (self) showSelectTextSheet(self->view(), readable);
    };
    if (in.reactionsOn) {
        const conversations::ReactionGate gate =
            screen_->read(conversations::reactionGateProvider(m.conversationId));
        in.reactionOffer = screen_->offeredReactions(m.conversationId).mid(0, 6);
        in.onReact = [self, m](const QString& emoji) {
            if (!self) return;
            bool own = false;
            for (const auto& r : m.reactions)
                if (r.emoji == emoji && r.reactedByMe) own = true;
            const state::Owner owner(self->controller().aliveToken());
            state::spawnFor(owner)(self->controller().toggleReaction(m.id, emoji, own),
                                   QStringLiteral("messages reaction"));
        };
        if (gate.hasMore() || in.reactionOffer.size() < screen_->offeredReactions(m.conversationId).size())
            in.onMoreReactions = [self, m] {
                if (!self) return;
                const QRect r = self->view()->elementRect(QStringLiteral("bubble:") + m.id);
                const QRect bar(self->view()->mapToGlobal(r.topLeft()), r.size());
                self->rowMenu().openPanel(
                    m, bar, QRect(self->view()->mapToGlobal(QPoint()), self->view()->size()), {});
            };
    }
    in.onCopyLifted = [self](const QString& selected) {
        if (self) copySelectedText(selected, self->emojiResolver());
    };
    if (request.selectedText) {
        const QString selected = *request.selectedText;
        in.onCopySelection = [self, selected] {
            if (self) copySelectedText(selected, self->emojiResolver());
        };
    }
    if (!vault) {
        in.onForward = [self, m] {
            if (self) openForwardDialog(self->view(), self->container(), m.conversationId, {m.id});
        };
        in.onViewReactions = [self, m] {
            if (self) showReactionsDialog(self->view(), m.conversationId, m.id, m.reactions.toVector());
        };
        in.onChoose = [self, m] {
            if (self)
                self->container()
                    .read(conversations::messageSelectionProvider.notifier())
                    .start(m.conversationId, m.id);
        };
        in.onCopyLink = [self, m, phone] {
            if (!self) return;
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(markdown::buildMessageLink(m.conversationId, m.id));
            ui::ToastOptions options;
            options.kind = ui::StatusToastKind::success;
            if (phone) options.lifetime = std::chrono::seconds(2);
            ui::showStatusToast(self->view(), self->read(i18n::translatorProvider).t("message.linkCopied"),
                                options);
        };
    }
    if (!vault && m.sticker()) stickerEntries(in, m);
    in.gifMenu = gifMenuFor(m);
    if (!vault && m.authorId != me.value_or(QString()) && !m.id.isEmpty()) {
        const QString name = m.controlName()   ? *m.controlName()
                             : m.webhookName() ? *m.webhookName()
                                               : m.authorDisplayName;
        in.onReport = [self, m, name] {
            if (self)
                showReportDialog(self->view(), ReportTargetKind::message, name, m.conversationId, m.id,
                                 std::nullopt);
        };
    }
    if (m.clientId()) {
        const QString clientId = *m.clientId();
        const UnsentActions unsent = UnsentActions::of(screen_->view(), screen_->container());
        in.onRetry = [self, unsent, clientId] {
            if (self) self->view()->noteUserRetry(clientId);
            unsent.retry(clientId);
        };
        in.onDeleteUnsent = [self, unsent, clientId] {
            unsent.remove(self ? self->view() : nullptr, clientId);
        };
    }
    showMessageContextMenu(screen_->view(), tr, std::move(in), std::move(closed));
}

void MessageRowMenu::stickerEntries(MessageMenuInput& in, const conversations::UiMessage& m) {
    QPointer<MessageListScreen> self(screen_);
    const contracts::StickerPayload sticker = *m.sticker();
    const bool faved = screen_->read(expressions::stickersControllerProvider).isFave(sticker.id);
    in.stickerFaved = faved;
    // Favourites are offered only where they are kept: not to a guest, and only while the server
    // keeps the sticker lists.
    const auto& auth = screen_->read(accounts::authControllerProvider);
    const bool keepsFaves = !(auth.user && auth.user->guestAccount) &&
                            screen_->read(expressions::stickersControllerProvider.notifier()).listsKept();
    if (keepsFaves)
        in.onFave = [self, sticker, faved] {
            if (!self) return;
            // A favourite that pushed the oldest one out says so; a failure is told as an error.
            auto run = [](decltype(self) screen, contracts::StickerPayload s, bool on) -> QCoro::Task<> {
                try {
                    auto faving = screen->container()
                                      .read(expressions::stickersControllerProvider.notifier())
                                      .fave(s, on);
                    const std::optional<QString> evicted = co_await std::move(faving);
                    if (!screen || !evicted) co_return;
                    ui::ToastOptions notice;
                    notice.kind = ui::StatusToastKind::notice;
                    ui::showStatusToast(screen->view(),
                                        screen->read(i18n::translatorProvider).t("stickers.faves.evicted"),
                                        notice);
                } catch (const std::exception& e) {
                    logging::AppLogger::root().warning(QStringLiteral("message sticker.fave.error: ") +
                                                       QString::fromUtf8(e.what()));
                    if (screen)
                        ui::showStatusToast(
                            screen->view(),
                            screen->read(i18n::translatorProvider).t("stickers.installFailed"));
                }
            };
            const state::Owner owner(self.data());
            state::spawnFor(owner)(run(self, sticker, !faved), QStringLiteral("messages stickerFave"));
        };
    in.onOpenPack = [self, packId = sticker.packId] {
        if (self) expressions::openPackWindow(self->view(), {.packId = packId, .shortName = {}});
    };
    // One still frame of the sticker to the clipboard as PNG (the first frame of an animated one).
    in.onCopySticker = [self, sticker] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(expressions::copyStickerFrame(self->container(), sticker),
                                   QStringLiteral("messages stickerCopy"));
        }
    };
}

ui::Layer* MessageRowMenu::openPanel(const conversations::UiMessage& m, QRect bar, QRect bounds,
                                     std::function<void()> closed) {
    const conversations::ReactionGate gate =
        screen_->read(conversations::reactionGateProvider(m.conversationId));
    if (gate.mode == contracts::ChannelReactionMode::off) {
        if (closed) closed();
        return nullptr;
    }
    std::shared_ptr<const expressions::EmojiCatalog> catalog;
    try {
        catalog = expressions::loadedCatalog(screen_->read(expressions::emojiCatalogProvider));
    } catch (const std::exception&) {
        catalog.reset();
    }
    QPointer<MessageListScreen> self(screen_);
    auto layer = std::make_shared<QPointer<ui::Layer>>();
    const QString messageId = m.id;
    auto* grid = new ReactionPickerGrid(gate, catalog, [self, layer, messageId](const QString& emoji) {
        if (*layer) (*layer)->close();
        if (!self) return;
        bool own = false;
        for (const conversations::UiMessage& shown : self->view()->input().messages)
            if (shown.id == messageId) own = MessageListScreen::reactedByMe(shown, emoji);
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(self->controller().toggleReaction(messageId, emoji, own),
                               QStringLiteral("messages reaction"));
    });
    // The channel's rules changed while the panel is open are followed at once.
    grid->follow(m.conversationId);
    // Three reactions of the user's own already: the line under the grid says how to choose another.
    int mine = 0;
    for (const auto& r : m.reactions) mine += r.reactedByMe ? 1 : 0;
    if (mine >= 3 && !m.conversationId.isEmpty() && !m.id.isEmpty()) {
        auto* line = new ReactionLimitLine(
            screen_->read(i18n::translatorProvider).t("reactions.limitHint", {{"emoji", QString(QChar(0))}}));
        grid->setFooter(line);
        askFirstReaction(line, screen_->view(), m.conversationId, m.id);
    }
    QPointer<QWidget> viewport = screen_->view()->scroll()->viewport();
    auto* opened = openReactionPanel(
        screen_->view(), grid, bar, bounds,
        [viewport](QWheelEvent* e) {
            if (viewport) QGuiApplication::sendEvent(viewport, e);
        },
        std::move(closed));
    *layer = opened;
    return opened;
}

}  // namespace talemo::chat
