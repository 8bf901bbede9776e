// The composer's drafts and editing: the text, files and colour kept for its conversation (handed to the
// drafts store as they change, restored when the composer opens), the labels a restored or edited text
// shows for its mentions and custom emoji, and entering and leaving the edit of a message.

#include <QFileInfo>
#include <algorithm>
#include <chrono>

#include "core/json/codec.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_texts.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/expressions/panel/suggest_strips.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::composer {

using conversations::ComposerDraft;
using conversations::UiMessage;

namespace {
constexpr auto draftQuiet = std::chrono::milliseconds(400);
}  // namespace

// ---- drafts

ComposerDraft Composer::draftOf(const QString& text,
                                const std::vector<contracts::AttachmentPayload>& attachments,
                                const std::optional<QString>& color) const {
    ComposerDraft d;
    d.text = text;
    std::vector<contracts::AttachmentPayload> uploaded;
    QStringList files;
    for (const auto& a : attachments) {
        if (!isLocalAttachment(a)) uploaded.push_back(a);
        if (const conversations::OutboxFile* file = sending_->localFile(a.url); file && file->path) {
            files.push_back(QString::fromStdString(file->toJson().dump()));
        }
    }
    d.attachments = json::List<contracts::AttachmentPayload>(std::move(uploaded));
    d.files = files;
    d.key = color;
    return d;
}

void Composer::scheduleDraftStash() {
    if (!params_.conversationId || editing_) return;
    draftTimer_->stop();
    draftTimer_->start(draftQuiet);
}

void Composer::stashDraftNow() {
    if (!params_.conversationId || editing_ || !drafts()) return;
    draftTimer_->stop();
    drafts()->stash(*params_.conversationId,
                    draftOf(mentionDraft_.serialize(field_->text()), sending_->attachments(), color_));
}

void Composer::tryRestoreDraft() {
    if (draftSettled_ || !params_.conversationId || !drafts()) {
        draftSettled_ = true;
        return;
    }
    const QString id = *params_.conversationId;
    conversations::ComposerDrafts* store = drafts();
    const auto& handed = store->state();
    if (auto it = handed.find(id); it != handed.end()) {
        draftSettled_ = true;
        restoreDraft(it->second);
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<Composer>(this), id] {
                if (self && self->drafts()) self->drafts()->reopen(id);
            },
            Qt::QueuedConnection);
        return;
    }
    if (auto stored = store->onDevice(id)) {
        draftSettled_ = true;
        restoreDraft(*stored);
        return;
    }
    if (store->isLoaded()) {
        draftSettled_ = true;
        return;
    }
    // Not loaded yet: tried again on the store's next change, unless the user has begun meanwhile.
    if (!field_->text().isEmpty() || !sending_->attachments().empty()) draftSettled_ = true;
}

void Composer::restoreDraft(const ComposerDraft& draft) {
    const bool was = listening_;
    listening_ = false;
    field_->setValue(humanize(draft.text));
    listening_ = was;
    sending_->setAttachments({draft.attachments.begin(), draft.attachments.end()});
    bool dropped = false;
    for (const QString& f : draft.files) {
        try {
            const auto file = conversations::OutboxFile::fromJson(json::parseJson(f.toStdString()));
            if (!file || !file->path || !QFileInfo::exists(*file->path)) {
                dropped = true;  // gone meanwhile: dropped, and the draft is kept without it
                continue;
            }
            sending_->restoreLocal(*file);
        } catch (const std::exception&) {
            // an unreadable file record is dropped alone
        }
    }
    sending_->dropDetachedBytes();
    color_ = draft.key;
    updateTiles();
    updateChrome();
    // The suggestion strips stay away from the restored text until it changes.
    if (strips_) strips_->dismiss();
    if (dropped) scheduleDraftStash();
    askRawEmoji();
}

QString Composer::humanize(const QString& wire) {
    const servers::DetailPtr open = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* detail = open.get();
    IdNameLookup userName = [&](const QString& id) -> std::optional<QString> {
        if (params_.mentionables) {
            for (const auto& m : *params_.mentionables) {
                if (m.kind == MentionKind::user && m.id == id) return m.label;
            }
        }
        if (!detail) return std::nullopt;
        for (const auto& m : detail->members) {
            if (m.id == id) return m.nickname && !m.nickname->isEmpty() ? *m.nickname : m.username;
        }
        return std::nullopt;
    };
    IdNameLookup roleName = [&](const QString& id) -> std::optional<QString> {
        if (!detail) return std::nullopt;
        for (const auto& r : detail->roles) {
            if (r.id == id) return r.name.startsWith(QLatin1Char('@')) ? r.name.mid(1) : r.name;
        }
        return std::nullopt;
    };
    IdNameLookup channelName = [&](const QString& id) -> std::optional<QString> {
        if (!detail) return std::nullopt;
        for (const auto& c : detail->channels) {
            if (c.id == id) return c.name;
        }
        return std::nullopt;
    };
    return mentionDraft_.humanize(wire, emojiLabelLookup(), roleName, userName, channelName);
}

EmojiLabelLookup Composer::emojiLabelLookup() const {
    state::ProviderContainer* graph = ui::envOf(this).container();
    if (!graph) return {};
    return [graph](const QString& mediaId) -> std::optional<EmojiLabelInfo> {
        const auto known = expressions::knownCustomEmoji(*graph, mediaId);
        if (!known) return std::nullopt;
        return EmojiLabelInfo{known->emoji, !known->packId.has_value(), known->name};
    };
}

QString Composer::insertable(const QString& picked) {
    const auto m = expressions::customEmojiRe().match(picked);
    if (!m.hasMatch() || m.capturedStart() != 0 || m.capturedLength() != picked.size()) return picked;
    auto* graph = ui::envOf(this).container();
    const auto known = graph ? expressions::knownCustomEmoji(*graph, m.captured(1)) : std::nullopt;
    if (!known || !known->name || known->name->isEmpty()) return picked;
    return mentionDraft_.registerEmoji(m.captured(1), m.captured(2), *known->name);
}

void Composer::askRawEmoji() {
    QStringList ids;
    for (auto it = expressions::customEmojiRe().globalMatch(field_->text()); it.hasNext();)
        ids << it.next().captured(1);
    if (ids.isEmpty()) return;
    state::scheduleMicrotask([self = QPointer<Composer>(this), ids] {
        if (!self) return;
        auto* graph = ui::envOf(self).container();
        if (!graph) return;
        if (!self->rawEmojiWatched_) {
            self->rawEmojiWatched_ = true;
            self->rawEmojiLocal_ =
                graph->listen(expressions::localEmojiIndexProvider,
                              [self](const std::shared_ptr<const expressions::ResolvedEmojiMap>*,
                                     const std::shared_ptr<const expressions::ResolvedEmojiMap>&) {
                                  if (self) self->nameRawEmoji();
                              });
            self->rawEmojiResolved_ = graph->listen(
                expressions::customEmojiResolverProvider,
                [self](const expressions::ResolvedEmojiMap*, const expressions::ResolvedEmojiMap&) {
                    if (self) self->nameRawEmoji();
                });
            auto load = [](expressions::StickersController* stickers) -> QCoro::Task<> {
                try {
                    co_await stickers->ensureLoaded();
                } catch (const std::exception& error) {
                    composerLog().warning(QStringLiteral("composer emoji.names: ") +
                                          QString::fromUtf8(error.what()));
                }
            };
            auto& stickersController = graph->read(expressions::stickersControllerProvider.notifier());
            state::spawnFor(stickersController.aliveToken())(load(&stickersController),
                                                             QStringLiteral("composer emoji names"));
        }
        auto& resolver = graph->read(expressions::customEmojiResolverProvider.notifier());
        for (const QString& id : ids) {
            if (!expressions::knownCustomEmoji(*graph, id)) resolver.request(id);
        }
        self->nameRawEmoji();
    });
}

void Composer::nameRawEmoji() {
    const QString text = field_->text();
    if (!text.contains(QLatin1String("<:"))) return;
    const QString named = mentionDraft_.humanize(text, emojiLabelLookup(), {}, {});
    if (named == text) return;
    // The caret keeps its distance from the end; naming is no edit of the user's.
    const int caret =
        std::clamp(static_cast<int>(named.size()) + field_->selectionEnd() - static_cast<int>(text.size()), 0,
                   static_cast<int>(named.size()));
    const bool was = listening_;
    listening_ = false;
    field_->setValue(named, caret);
    listening_ = was;
}

// ---- editing

void Composer::enterEdit(const UiMessage& message) {
    if (editing_ && editing_->id == message.id) return;
    if (!editing_) {
        textBeforeEdit_ = field_->text();
        attachmentsBeforeEdit_ = sending_->attachments();
        colorBeforeEdit_ = color_;
    }
    editing_ = message;
    stopTyping();
    const bool was = listening_;
    listening_ = false;
    field_->setValue(humanize(message.content));
    listening_ = was;
    sending_->setAttachments({message.attachments.begin(), message.attachments.end()});
    color_ = message.color();
    sending_->setUploadError({});
    hideMention();
    if (colorPanel_) closePanel();
    // The suggestion strips stay away from the message's own text until it changes.
    if (strips_) strips_->dismiss();
    updateTiles();
    updateChrome();
    askRawEmoji();
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<Composer>(this), id = message.id] {
            if (self && self->editing_ && self->editing_->id == id)
                self->field_->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void Composer::exitEdit() {
    if (!editing_) return;
    editing_.reset();
    const bool was = listening_;
    listening_ = false;
    field_->setValue(textBeforeEdit_);
    listening_ = was;
    sending_->setAttachments(attachmentsBeforeEdit_);
    color_ = colorBeforeEdit_;
    sending_->setUploadError({});
    textBeforeEdit_.clear();
    attachmentsBeforeEdit_.clear();
    colorBeforeEdit_.reset();
    updateTiles();
    updateChrome();
}

void Composer::cancelEdit() {
    container().read(conversations::messagesControllerProvider.notifier()).clearEdit();
}

bool Composer::startEditLast() {
    const QString me = selfId();
    if (me.isEmpty() || !actions_.lastEditableFor || !actions_.startEdit) return false;
    const auto last = actions_.lastEditableFor(container(), me, params_.isDm);
    if (!last) return false;
    actions_.startEdit(container(), *last);
    return true;
}

}  // namespace talemo::composer
