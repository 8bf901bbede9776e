#include "features/chat/dialogs/selection_bar.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/permissions/permissions.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/actions/message_clipboard.h"
#include "features/chat/dialogs/forward_dialog.h"
#include "features/chat/dialogs/message_dialogs_metrics.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "shared/markdown/message_tokens.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::chat {

namespace {

ui::ToastOptions selectionToast(ui::StatusToastKind kind) {
    ui::ToastOptions options;
    options.kind = kind;
    return options;
}

QString copyStamp(const QString& createdAt) {
    const QDateTime at = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!at.isValid()) return {};
    return at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

std::vector<conversations::UiMessage> byCreation(std::vector<conversations::UiMessage> messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const conversations::UiMessage& a, const conversations::UiMessage& b) {
                         return a.createdAt < b.createdAt;
                     });
    return messages;
}

ui::ChromeButton* barButton(const QString& key, ui::AppIconName icon, bool danger, QWidget* parent) {
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    using M = SelectionBarMetrics;
    button->setRadius(M::buttonRadius);
    button->setFixedSize(M::button, M::button);
    auto* glyph = new ui::AppIcon(icon, M::glyph, std::nullopt, button);
    glyph->setFixedSize(M::glyph, M::glyph);
    glyph->setInk(danger ? ui::Ink::danger : ui::Ink::n400);
    button->contentLayout()->setContentsMargins(M::glyphPadding, M::glyphPadding, M::glyphPadding,
                                                M::glyphPadding);
    button->contentLayout()->addWidget(glyph);
    if (!danger) {
        QPointer<ui::AppIcon> g(glyph);
        button->setOnState([g](const ui::ChromeState& s) {
            if (g) g->setInk(s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n400);
        });
    }
    return button;
}

}  // namespace

QString selectionCopyText(const std::vector<conversations::UiMessage>& messages,
                          const std::function<QString(const conversations::UiMessage&)>& nameOf,
                          const TextResolver& resolveText) {
    QStringList blocks;
    for (const conversations::UiMessage& m : byCreation(messages)) {
        QStringList lines;
        lines.push_back(nameOf(m) + QStringLiteral(", [") + copyStamp(m.createdAt) + QStringLiteral("]"));
        if (!m.content.trimmed().isEmpty()) {
            std::optional<QString> resolved = resolveText ? resolveText(m.content) : std::nullopt;
            lines.push_back(resolved ? *resolved : QString(m.content));
        } else {
            for (const auto& a : m.attachments) lines.push_back(a.filename);
        }
        blocks.push_back(lines.join(QLatin1Char('\n')));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

SelectionBar::SelectionBar(QString conversationId, bool directChat, QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)), directChat_(directChat) {
    setObjectName(QStringLiteral("selection-bar"));
    using M = SelectionBarMetrics;
    setFixedHeight(M::height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(M::side, M::vertical, M::side, M::vertical);
    row->setSpacing(0);
    QPointer<SelectionBar> self(this);
    clear_ = barButton(QStringLiteral("selection-clear"), ui::AppIconName::x, false, this);
    clear_->setOnTap([self] {
        if (self) self->container().read(conversations::messageSelectionProvider.notifier()).clear();
    });
    row->addWidget(clear_);
    row->addSpacing(M::countGap);
    count_ = new ui::TextBox({}, ui::TextStyle::of(M::countText, 500).lines(1).ink(ui::Ink::text), this);
    count_->setObjectName(QStringLiteral("selection-count"));
    count_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(count_, 1, Qt::AlignVCenter);
    copy_ = barButton(QStringLiteral("selection-copy"), ui::AppIconName::copy, false, this);
    copy_->setOnTap([self] {
        if (self) self->copy();
    });
    row->addWidget(copy_);
    row->addSpacing(M::buttonGap);
    forward_ = barButton(QStringLiteral("selection-forward"), ui::AppIconName::shareFat, false, this);
    forward_->setOnTap([self] {
        if (self) self->forward();
    });
    row->addWidget(forward_);
    deleteGap_ = new QWidget(this);
    deleteGap_->setFixedWidth(M::buttonGap);
    row->addWidget(deleteGap_);
    delete_ = barButton(QStringLiteral("selection-delete"), ui::AppIconName::trash, true, this);
    delete_->setOnTap([self] {
        if (self) self->removePicked();
    });
    row->addWidget(delete_);
    watch(conversations::messageSelectionProvider);
    watch(conversations::messagesControllerProvider);
    watch(servers::serversControllerProvider);
    watch(servers::selfRightsDetailProvider);
    watch(accounts::authControllerProvider);
    watch(i18n::translatorProvider);
    refresh();
}

std::vector<conversations::UiMessage> SelectionBar::picked() const {
    const conversations::MessageSelection selection = read(conversations::messageSelectionProvider);
    if (!selection.activeIn(conversationId_)) return {};
    auto& controller = container().read(conversations::messagesControllerProvider.notifier());
    const conversations::MessageBucket& bucket =
        directChat_ ? controller.dmBucket() : controller.channelBucket();
    std::map<QString, const conversations::UiMessage*> byId;
    for (const QString& id : selection.ids) byId.emplace(id, nullptr);
    bucket.store().forEach([&](const QString&, const conversations::UiMessage& m) {
        if (auto at = byId.find(m.id); at != byId.end() && m.conversationId == conversationId_)
            at->second = &m;
    });
    std::vector<conversations::UiMessage> out;
    for (const QString& id : selection.ids)
        if (const conversations::UiMessage* m = byId[id]) out.push_back(*m);
    return out;
}

bool SelectionBar::canDelete(const conversations::UiMessage& m) const {
    const auto& auth = read(accounts::authControllerProvider);
    if (!auth.user) return false;
    if (m.authorId == auth.user->id) return true;
    if (directChat_) return false;
    const auto detail = read(servers::selfRightsDetailProvider);
    return permissions::canModerateMessages(detail.get(), auth.user->id, m.conversationId);
}

void SelectionBar::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const conversations::MessageSelection selection = read(conversations::messageSelectionProvider);
    count_->setText(tr.plural("message.selected", selection.count()));
    clear_->setTooltip(tr.t("common.cancel"));
    copy_->setTooltip(tr.t("copy"));
    forward_->setTooltip(tr.t("message.forward"));
    delete_->setTooltip(tr.t("chat.action.delete"));
    const std::vector<conversations::UiMessage> now = picked();
    const bool deletable =
        !now.empty() && std::all_of(now.begin(), now.end(),
                                    [this](const conversations::UiMessage& m) { return canDelete(m); });
    delete_->setVisible(deletable);
    deleteGap_->setVisible(deletable);
}

void SelectionBar::copy() {
    const std::vector<conversations::UiMessage> now = picked();
    if (now.empty()) return;
    const auto& auth = read(accounts::authControllerProvider);
    const std::optional<QString> me = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    const QString myName = auth.user ? auth.user->displayName : QString();
    servers::DisplayNames names;
    if (!directChat_) names = read(servers::serverDisplayNamesProvider);
    auto nameOf = [&](const conversations::UiMessage& m) -> QString {
        if (me && m.authorId == *me && !myName.isEmpty()) return myName;
        if (m.controlName()) return *m.controlName();
        if (m.webhookName()) return *m.webhookName();
        if (auto n = names.value(m.authorId)) return *n;
        return m.authorDisplayName;
    };
    const QString wire = selectionCopyText(now, nameOf);
    // Custom emoji read as the emoji recorded for them (gone where none is recorded).
    const NameResolver emoji = recordedEmojiOf(container());
    const QString readable =
        selectionCopyText(now, nameOf, [&](const QString& text) -> std::optional<QString> {
            const QString named = markdown::resolveMentionText(
                text, {}, [](const QString&) { return std::optional<QString>(); }, QStringLiteral("unknown"),
                [&](const QString& uid) { return names.value(uid); });
            return readableEmoji(named, emoji);
        });
    copyMessageText(readable, wire);
    const i18n::Translator tr = read(i18n::translatorProvider);
    ui::showStatusToast(this, tr.t("copied"), selectionToast(ui::StatusToastKind::success));
}

void SelectionBar::forward() {
    std::vector<conversations::UiMessage> now = byCreation(picked());
    if (now.empty()) return;
    QStringList ids;
    for (const auto& m : now) ids.push_back(m.id);
    auto run = [](QPointer<SelectionBar> self, QString conversation, QStringList ids) -> QCoro::Task<> {
        auto dialog = showForwardDialog(self, conversation, ids);
        const std::optional<ForwardResult> result = co_await dialog;
        // The bar's account as it is now: the window may have switched while the dialog was open.
        if (!result || result->forwarded <= 0 || !self) co_return;
        self->container().read(conversations::messageSelectionProvider.notifier()).clear();
    };
    state::spawnFor(this)(run(QPointer<SelectionBar>(this), conversationId_, ids),
                          QStringLiteral("selection forward"));
}

void SelectionBar::removePicked() {
    const std::vector<conversations::UiMessage> now = picked();
    if (now.empty()) return;
    QStringList ids;
    for (const auto& m : now) ids.push_back(m.id);
    auto run = [](QPointer<SelectionBar> self, QStringList ids) -> QCoro::Task<> {
        if (!self) co_return;
        const i18n::Translator tr = self->container().read(i18n::translatorProvider);
        const int count = static_cast<int>(ids.size());
        auto asking = ui::showAppModal<bool>(self, [tr, count](ui::Layer& modal) -> QWidget* {
            auto* content = new QWidget;
            content->setObjectName(QStringLiteral("selection-delete-confirm"));
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(tr.plural("message.deleteMany", count)));
            ui::Layer* layer = &modal;
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(false); });
            cancel->setObjectName(QStringLiteral("selection-delete-no"));
            auto* yes = ui::makePrimaryButton(
                tr.t("chat.action.delete"), [layer] { layer->close(true); }, true);
            yes->setObjectName(QStringLiteral("selection-delete-yes"));
            column->addWidget(new ui::ModalFooter({cancel, yes}));
            return content;
        });
        const std::optional<bool> answer = co_await asking;
        if (answer != std::optional<bool>(true) || !self) co_return;
        state::ProviderContainer& graph = self->container();
        // The deletion the user confirmed belongs to the account; the bar is checked on its own.
        const state::Owner owner(graph.ownerToken());
        auto& controller = graph.read(conversations::messagesControllerProvider.notifier());
        auto deleting = state::owned(owner, controller.deleteMessages(ids));
        const int failed = co_await deleting;
        if (!self) co_return;
        graph.read(conversations::messageSelectionProvider.notifier()).clear();
        if (failed > 0 && self)
            ui::showStatusToast(self, tr.t("message.deleteFailed"),
                                selectionToast(ui::StatusToastKind::error));
    };
    state::spawnFor(this)(run(QPointer<SelectionBar>(this), ids), QStringLiteral("selection delete"));
}

}  // namespace talemo::chat
