#include "features/composer/composer.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/reaction_ops.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_keys.h"
#include "features/composer/composer_paste.h"
#include "features/composer/composer_styling.h"
#include "features/expressions/panel/suggest_strips.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/messages/data/composer_drafts.h"
#include "features/messages/data/controller/messages_controller.h"
#include "features/messages/markdown/markdown_wrap.h"
#include "features/messages/markdown/message_color_palette.h"
#include "features/servers/servers_controller.h"
#include "features/shell/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/input_limit.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/refusal_texts.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::composer {

using messages::ComposerDraft;
using messages::UiMessage;

namespace {

const logging::Logger& composerLog() {
    return logging::AppLogger::root();
}

constexpr auto draftQuiet = std::chrono::milliseconds(400);
constexpr auto lookupQuiet = std::chrono::milliseconds(250);
constexpr auto typingEvery = std::chrono::milliseconds(4000);

bool isLocal(const contracts::AttachmentPayload& a) {
    return a.url.startsWith(QLatin1String("local:"));
}

const i18n::Translator* translatorOf(const QWidget* w) {
    return ui::envOf(w).translator();
}

QString trText(const QWidget* w, const char* key, const i18n::TrArgs& args = {}) {
    if (const i18n::Translator* t = translatorOf(w)) return t->t(key, args);
    return QString::fromLatin1(key);
}

// The rounded box around the field and the panel buttons.
class Capsule : public QWidget {
public:
    explicit Capsule(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("composer-capsule")); }
    QWidget* field = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = std::min<qreal>(22, box.height() / 2);
        p.setBrush(t.surface);
        p.setPen(QPen(field && field->hasFocus() ? t.accent : t.divider, 1));
        p.drawRoundedRect(box, radius, radius);
    }
};

// The bar above the capsule naming the message replied to or edited.
class ContextBar : public QWidget {
public:
    explicit ContextBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setBrush(t.surface);
        p.setPen(QPen(t.divider, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// A round icon button of the input row.
ui::ChromeButton* iconButton(const QString& key, ui::AppIconName icon, int face, qreal glyph, QWidget* parent,
                             ui::AppIcon** iconOut = nullptr) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    b->setCircle(true);
    b->setFixedSize(face, face);
    auto* i = new ui::AppIcon(icon, glyph);
    i->setFixedSize(qRound(glyph), qRound(glyph));
    i->setInk(ui::Ink::n400);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    b->setOnState(
        [i](const ui::ChromeState& s) { i->setInk(s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n400); });
    if (iconOut) *iconOut = i;
    return b;
}

// One tile of the attachment row: the file's name and size, with a remove button.
class AttachmentTile : public QWidget {
public:
    AttachmentTile(const contracts::AttachmentPayload& a, int index, std::function<void()> onRemove,
                   QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("composer-tile:%1").arg(index));
        const bool image = a.type.startsWith(QLatin1String("image/"));
        setFixedSize(image ? 96 : 220, 72);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 6, 8);
        row->setSpacing(8);
        if (!image) {
            auto icon = a.type.startsWith(QLatin1String("video/"))   ? ui::AppIconName::videoCamera
                        : a.type.startsWith(QLatin1String("audio/")) ? ui::AppIconName::musicNote
                                                                     : ui::AppIconName::file;
            auto* i = new ui::AppIcon(icon, 22);
            i->setFixedSize(22, 22);
            i->setInk(ui::Ink::n300);
            row->addWidget(i, 0, Qt::AlignVCenter);
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name =
            new ui::TextBox(a.filename, ui::TextStyle::of(image ? 11 : 13, 500).lines(1).ink(ui::Ink::text));
        name->setObjectName(QStringLiteral("composer-tile-name"));
        texts->addStretch(1);
        texts->addWidget(name);
        if (!image) {
            texts->addWidget(
                new ui::TextBox(sizeText(a.size), ui::TextStyle::of(11).lines(1).ink(ui::Ink::n400)));
            texts->addStretch(1);
        }
        row->addLayout(texts, 1);
        auto* remove = iconButton(QStringLiteral("composer-tile-remove"), ui::AppIconName::x, 22, 14, this);
        remove->setOnTap(std::move(onRemove));
        row->addWidget(remove, 0, Qt::AlignTop);
    }

    static QString sizeText(std::int64_t bytes) {
        if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
        if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 1));
        return QStringLiteral("%1 MB").arg(QString::number(bytes / (1024.0 * 1024.0), 'f', 1));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setBrush(t.sunken);
        p.setPen(QPen(t.divider, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

}  // namespace

// The list of mention and channel suggestions above the capsule.
class ComposerSuggestions : public QWidget {
public:
    explicit ComposerSuggestions(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-suggestions"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(6, 6, 6, 6);
        column_->setSpacing(0);
    }

    void show(const std::vector<Mentionable>& hits, int index, const std::function<void(int)>& pick) {
        for (QWidget* row : rows_) row->deleteLater();
        rows_.clear();
        // Up to six rows at a time, the highlighted one kept in view.
        constexpr int visible = 6;
        const int count = static_cast<int>(hits.size());
        const int first = std::clamp(index - visible + 1, 0, std::max(0, count - visible));
        for (int i = first; i < std::min(count, first + visible); ++i) {
            const Mentionable& e = hits[static_cast<std::size_t>(i)];
            auto* row = new ui::ChromeButton(this);
            row->setObjectName(QStringLiteral("mention-row:%1:%2").arg(mentionKindName(e.kind), e.id));
            row->setRadius(6);
            row->setFixedHeight(32);
            row->setFixedWidth(268);
            row->setGroundOf([selected = i == index](const ui::ChromeState& s) -> std::optional<QColor> {
                if (!selected && !s.hovered) return std::nullopt;
                return QColor(127, 127, 127, 30);
            });
            auto* line = row->contentLayout();
            line->setContentsMargins(10, 0, 10, 0);
            line->setSpacing(8);
            if (e.kind == MentionKind::channel) {
                auto* icon = new ui::AppIcon(e.caption.isEmpty() || e.caption == voiceCaption
                                                 ? ui::AppIconName::speakerHigh
                                                 : ui::AppIconName::hash,
                                             14);
                icon->setFixedSize(14, 14);
                icon->setInk(ui::Ink::n400);
                line->addWidget(icon, 0, Qt::AlignVCenter);
            } else {
                auto* dot = new Dot(e.color);
                line->addWidget(dot, 0, Qt::AlignVCenter);
            }
            auto* label = new ui::TextBox(e.label, ui::TextStyle::of(14, 500).lines(1).ink(ui::Ink::text));
            line->addWidget(label, 1, Qt::AlignVCenter);
            if (!e.caption.isEmpty()) {
                auto* caption = new ui::TextBox(e.caption, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400));
                caption->setMaximumWidth(110);
                line->addWidget(caption, 0, Qt::AlignVCenter);
            }
            row->setOnTap([pick, i] { pick(i); });
            column_->addWidget(row);
            rows_.push_back(row);
        }
        setFixedSize(280, 12 + 32 * static_cast<int>(rows_.size()));
        QWidget::show();
        raise();
    }

    QString voiceCaption;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setBrush(t.surface);
        p.setPen(QPen(t.divider, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    class Dot : public QWidget {
    public:
        explicit Dot(std::optional<QColor> c) : colour_(c) { setFixedSize(8, 8); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colour_.value_or(ui::tokensOf(this).step(400)));
            p.drawEllipse(rect());
        }

    private:
        std::optional<QColor> colour_;
    };

    QVBoxLayout* column_;
    std::vector<QWidget*> rows_;
};

Composer::Composer(ComposerParams params, ComposerActions actions, QWidget* parent)
    : Screen(parent), params_(std::move(params)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("composer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(8);
    // Extra height given by the host goes above the composer's rows.
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // The context row: replying to or editing a message.
    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("composer-banner"));
    banner_->setFixedHeight(36);
    auto* bannerOuter = new QHBoxLayout(banner_);
    bannerOuter->setContentsMargins(0, 0, 0, 0);
    bannerRow_ = new ContextBar(banner_);
    bannerOuter->addWidget(bannerRow_);
    auto* bannerRow = new QHBoxLayout(bannerRow_);
    bannerRow->setContentsMargins(12, 0, 6, 0);
    bannerRow->setSpacing(10);
    bannerIcon_ = new ui::AppIcon(ui::AppIconName::arrowBendUpLeft, 14);
    bannerIcon_->setFixedSize(14, 14);
    bannerIcon_->setInk(ui::Ink::accent200);
    bannerText_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n200));
    bannerText_->setObjectName(QStringLiteral("composer-banner-text"));
    bannerClose_ =
        iconButton(QStringLiteral("composer-reply-cancel"), ui::AppIconName::x, 24, 14, bannerRow_);
    bannerRow->addWidget(bannerIcon_, 0, Qt::AlignVCenter);
    bannerRow->addWidget(bannerText_, 1, Qt::AlignVCenter);
    bannerRow->addWidget(bannerClose_, 0, Qt::AlignVCenter);
    banner_->hide();
    column->addWidget(banner_);

    tiles_ = new QWidget(this);
    tiles_->setObjectName(QStringLiteral("composer-tiles"));
    auto* tileRow = new QHBoxLayout(tiles_);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(8);
    tileRow->addStretch(1);
    tiles_->hide();
    column->addWidget(tiles_);

    uploadError_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::danger));
    uploadError_->setObjectName(QStringLiteral("composer-upload-error"));
    uploadError_->hide();
    column->addWidget(uploadError_);

    inputRow_ = new QWidget(this);
    inputRow_->setObjectName(QStringLiteral("composer-input-row"));
    auto* row = new QHBoxLayout(inputRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (params_.allowAttachments) {
        attach_ =
            iconButton(QStringLiteral("composer-attach"), ui::AppIconName::paperclip, 44, 22, inputRow_);
        attach_->setOnTap([this] {
            const QStringList paths = actions_.pickFiles ? actions_.pickFiles(this)
                                                         : QFileDialog::getOpenFileNames(
                                                               this, trText(this, "composer.attachFiles"));
            attachFiles(paths);
        });
        row->addWidget(attach_, 0, Qt::AlignBottom);
    }
    auto* capsule = new Capsule(inputRow_);
    capsule_ = capsule;
    capsule_->setMinimumHeight(44);
    auto* inside = new QHBoxLayout(capsule_);
    inside->setContentsMargins(16, 0, 4, 0);
    inside->setSpacing(4);
    field_ = new ComposerField(capsule_);
    capsule->field = field_;
    inside->addWidget(field_, 1, Qt::AlignVCenter);
    emoji_ = iconButton(QStringLiteral("composer-emoji"), ui::AppIconName::emoji, 36, 21, capsule_);
    emoji_->setTooltip(trText(this, "message.insertEmoji"));
    emoji_->setOnTap([this] {
        if (auto* c = ui::envOf(this).container())
            shell::openShell(shell::ShellOpener::emojiPanel, *c, emoji_);
    });
    inside->addWidget(emoji_, 0, Qt::AlignBottom);
    inside->setAlignment(emoji_, Qt::AlignBottom);
    row->addWidget(capsule_, 1, Qt::AlignBottom);
    send_ = new ui::ChromeButton(inputRow_);
    send_->setObjectName(QStringLiteral("composer-send"));
    send_->setCircle(true);
    send_->setFixedSize(44, 44);
    send_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.accent; });
    sendIcon_ = new ui::AppIcon(ui::AppIconName::paperPlaneRightFill, 20);
    sendIcon_->setFixedSize(20, 20);
    sendIcon_->setInk(ui::Ink::bg);
    send_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    send_->contentLayout()->addWidget(sendIcon_, 0, Qt::AlignCenter);
    row->addWidget(send_, 0, Qt::AlignBottom);
    column->addWidget(inputRow_);

    counter_ = new ui::TextBox({}, ui::TextStyle::of(11).ink(ui::Ink::n400).aligned(Qt::AlignRight));
    counter_->setObjectName(QStringLiteral("composer-counter"));
    counter_->hide();
    column->addWidget(counter_);

    field_->setPlaceholderText(placeholderText());
    field_->onKey = [this](QKeyEvent* e) { return onKey(e); };
    field_->accentOf = [this](const QString& text) { return accentRanges(mentionDraft_, text); };
    field_->accentEndOf = [this](const QString& text) { return params_.allowAi ? pimCommandEnd(text) : 0; };
    field_->onPaste = [this](const QMimeData* data) { return pasteData(data); };
    field_->reviseEdit = [this](const QString& before, const QString& after) {
        return widenLabelDeletion(mentionDraft_, before, after);
    };
    field_->installEventFilter(this);
    {
        // Emoji for a typed ":" query or word, stickers for a message that is one emoji; installed after the
        // composer's own key filter so that the strip sees its keys first while it shows.
        expressions::SuggestStripHooks hooks;
        hooks.field = field_;
        hooks.anchor = capsule_;
        // Over the window, above the field's capsule.
        hooks.host = [this]() -> QWidget* { return window(); };
        hooks.text = [this] { return field_->text(); };
        hooks.caret = [this] {
            const int s = field_->selectionStart();
            return s == field_->selectionEnd() ? s : -1;
        };
        hooks.replace = [this](int start, int end, const QString& insert) {
            const QString text = field_->text();
            const QString next = text.left(start) + insert + text.mid(end);
            if (ui::limitLength(next, ui::LimitUnit::graphemes) > composerMaxLength) return;
            field_->setValue(next, start + static_cast<int>(insert.size()));
            field_->setFocus(Qt::OtherFocusReason);
            onTextChanged();
        };
        hooks.sendSticker = [this](const contracts::StickerPayload& sticker) {
            field_->setValue(QString());
            field_->setFocus(Qt::OtherFocusReason);
            onTextChanged();
            sendSticker(sticker);
        };
        hooks.blocked = [this] { return !mentionHits_.empty(); };
        hooks.stickersOffered = [this] {
            return !expressionOffer().emojiOnly && params_.conversationId && attachments_.empty();
        };
        hooks.insideLabel = [this] {
            const int caret = field_->selectionStart();
            const auto query = expressions::emojiQueryAt(field_->text(), caret);
            return query && mentionDraft_.insideLabel(field_->text(), query->start, query->end);
        };
        hooks.serverId = params_.serverId;
        hooks.vault = params_.vault;
        strips_ = new expressions::SuggestStrips(std::move(hooks), this);
        connect(field_, &QTextEdit::cursorPositionChanged, this, [this] {
            if (listening_) strips_->sync();
        });
    }
    setAcceptDrops(params_.allowAttachments);
    // Keys that no focused element took reach the window last: Escape undoes the composer's state and a
    // printable key starts typing in the field.
    lateKeys_ = parent ? parent->window() : nullptr;
    if (lateKeys_) lateKeys_->installEventFilter(this);
    connect(field_, &ComposerField::heightWanted, this, [this] { updateGeometry(); });

    auto& graph = container();
    drafts_ = &graph.read(messages::composerDraftsProvider.notifier());
    draftsAlive_ = drafts_->aliveToken();
    // An account switch: what was typed goes to the account it was typed in.
    connect(&ui::envOf(this), &ui::Env::containerChanged, this, [this] { stashDraftNow(); });
    draftTimer_ = ui::kitClock().createTimer([self = QPointer<Composer>(this)] {
        if (self) self->stashDraftNow();
    });
    lookupTimer_ = ui::kitClock().createTimer([self = QPointer<Composer>(this)] {
        if (!self) return;
        const QString q = self->pendingLookup_;
        if (self->mentionLookupQuery_ == q) return;
        self->mentionLookupQuery_ = q;
        auto& servers = self->container().read(servers::serversControllerProvider.notifier());
        auto run = [](QPointer<Composer> s, servers::ServersController* c, QString query) -> QCoro::Task<> {
            co_await c->searchMembersForMention(query);
            if (!s) co_return;
            const auto trigger =
                readMentionTrigger(s->field_->text(), s->field_->selectionStart(), s->field_->selectionEnd());
            if (trigger && trigger->sign == QLatin1String("@") && trigger->query.trimmed() == query)
                s->syncMentions();
        };
        auto task = run(self, &servers, q);
        state::spawn(std::move(task), QStringLiteral("composer mention lookup"));
    });

    // What the composer follows: the reply and edit targets, the drafts, the open server and the language.
    watch(state::select(messages::messagesControllerProvider, [](const messages::MessagesState& s) {
        return std::make_pair(s.replyingTo, s.editing);
    }));
    watch(messages::composerDraftsProvider);
    watch(servers::serversControllerProvider);

    // The draft is restored before the text listener is attached, so restoring does not count as typing.
    tryRestoreDraft();
    connect(field_, &ComposerField::textEdited, this, [this] {
        if (listening_) onTextChanged();
    });
    listening_ = true;
    refresh();
    // A message of this conversation being edited already: the composer starts in edit mode.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<Composer>(this)] {
            if (!self) return;
            if (!self->params_.compact && !self->editing_) self->field_->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

Composer::~Composer() {
    if (suggestions_) delete suggestions_.data();
    if (draftTimer_) draftTimer_->stop();
    if (lookupTimer_) lookupTimer_->stop();
    try {
        stopTyping();
    } catch (const std::exception& e) {
        // The account's container may already be going; the server drops the typing signal by itself.
        composerLog().warning(QStringLiteral("composer typing.stop: ") + QString::fromUtf8(e.what()));
    }
    // The draft is handed to the store now, not in a queued task: the account's container may go right
    // after this composer, and the last keystrokes must not go with it.
    if (params_.conversationId && drafts()) {
        const ComposerDraft draft =
            editing_
                ? draftOf(mentionDraft_.serialize(textBeforeEdit_), attachmentsBeforeEdit_, colorBeforeEdit_)
                : draftOf(mentionDraft_.serialize(field_->text()), attachments_, color_);
        drafts()->save(*params_.conversationId, draft);
    }
}

messages::ComposerDrafts* Composer::drafts() const {
    return draftsAlive_ ? drafts_ : nullptr;
}

QString Composer::placeholderText() const {
    if (params_.placeholder) return *params_.placeholder;
    if (params_.isDm) return trText(this, "dmPlaceholder", {{"user", params_.title}});
    return trText(this, "messagePlaceholder", {{"channel", params_.title}});
}

QString Composer::selfId() const {
    return container().read(auth::selfUserIdProvider).value_or(QString());
}

bool Composer::canSend() const {
    return !field_->text().trimmed().isEmpty() || !attachments_.empty();
}

bool Composer::replyingHere() const {
    const auto& s = read(messages::messagesControllerProvider);
    return s.replyingTo && params_.conversationId && s.replyingTo->conversationId == *params_.conversationId;
}

// ---- following the messages state

void Composer::refresh() {
    const auto& s = read(messages::messagesControllerProvider);
    const bool ours = [&] {
        return s.editing && params_.conversationId && s.editing->conversationId == *params_.conversationId;
    }();
    if (ours) {
        enterEdit(*s.editing);
    } else if (editing_) {
        exitEdit();
    }
    std::optional<QString> replyId;
    if (replyingHere()) replyId = s.replyingTo->id;
    if (replyId && replyId != lastReplyId_) field_->setFocus(Qt::OtherFocusReason);
    lastReplyId_ = replyId;
    if (!draftSettled_) tryRestoreDraft();
    updateChrome();
}

void Composer::updateChrome() {
    const auto& s = read(messages::messagesControllerProvider);
    if (editing_) {
        banner_->show();
        bannerIcon_->setIcon(ui::AppIconName::pencilSimple);
        const QString preview = editing_->content.simplified();
        bannerText_->setText(
            trText(this, "message.editingBanner",
                   {{"preview", preview.isEmpty() ? trText(this, "message.replyAttachment") : preview}}));
        bannerClose_->setObjectName(QStringLiteral("composer-edit-cancel"));
        bannerClose_->setTooltip(trText(this, "common.cancel"));
        bannerClose_->setOnTap([this] { cancelEdit(); });
        bannerRow_->setObjectName(QStringLiteral("composer-edit-row"));
    } else if (replyingHere()) {
        banner_->show();
        bannerIcon_->setIcon(ui::AppIconName::arrowBendUpLeft);
        const UiMessage& m = *s.replyingTo;
        const QString name = m.controlName   ? *m.controlName
                             : m.webhookName ? *m.webhookName
                                             : m.authorDisplayName;
        QString preview = m.content.simplified();
        if (preview.isEmpty()) {
            preview = m.sticker         ? trText(this, "message.replySticker")
                      : m.isVideoNote() ? trText(this, "videoMsg.name")
                                        : trText(this, "message.replyAttachment");
        }
        bannerText_->setText(trText(this, "message.replyingTo", {{"name", name}, {"preview", preview}}));
        bannerClose_->setObjectName(QStringLiteral("composer-reply-cancel"));
        bannerClose_->setTooltip(trText(this, "message.replyCancel"));
        bannerClose_->setOnTap(
            [this] { container().read(messages::messagesControllerProvider.notifier()).clearReply(); });
        bannerRow_->setObjectName(QStringLiteral("composer-reply-row"));
    } else {
        banner_->hide();
    }
    const bool sendable = canSend();
    send_->setOnTap(sendable ? std::function<void()>([this] { send(); }) : std::function<void()>());
    send_->setTooltip(trText(this, editing_ ? "message.editSave" : "message.send"));
    sendIcon_->setIcon(editing_ ? ui::AppIconName::checkBold : ui::AppIconName::paperPlaneRightFill);
    if (attach_) {
        attach_->setTooltip(trText(this, "composer.attachFiles"));
        const bool blocked = editing_ && params_.vault;
        if (blocked) attach_->setOnTap({});
    }
    const int length = field_->graphemeCount();
    counter_->setVisible(length >= composerCounterFrom);
    if (length >= composerCounterFrom) {
        counter_->setText(QStringLiteral("%1 / %2").arg(length).arg(composerMaxLength));
        counter_->setStyle(ui::TextStyle::of(11)
                               .ink(length >= composerMaxLength ? ui::Ink::danger : ui::Ink::n400)
                               .aligned(Qt::AlignRight));
    }
    uploadError_->setVisible(!uploadError_text_.isEmpty());
    uploadError_->setText(uploadError_text_);
    capsule_->update();
}

void Composer::updateTiles() {
    auto* row = static_cast<QHBoxLayout*>(tiles_->layout());
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const bool hidden = editing_ && params_.vault;
    int index = 0;
    for (const auto& a : attachments_) {
        const QString url = a.url;
        auto* tile = new AttachmentTile(
            a, index,
            [this, url] {
                for (std::size_t i = 0; i < attachments_.size(); ++i) {
                    if (attachments_[i].url == url) {
                        removeAttachment(static_cast<int>(i));
                        return;
                    }
                }
            },
            tiles_);
        row->insertWidget(index++, tile);
    }
    tiles_->setVisible(!attachments_.empty() && !hidden);
}

// ---- sending

void Composer::send() {
    if (editing_) {
        const QString content = mentionDraft_.serialize(field_->text().trimmed());
        if (content.isEmpty() && attachments_.empty()) return;
        auto task = runSaveEdit(this, *editing_, content);
        state::spawn(std::move(task), QStringLiteral("composer editSave"));
        return;
    }
    const QString content = mentionDraft_.serialize(field_->text().trimmed());
    if (content.isEmpty() && attachments_.empty()) return;
    std::vector<contracts::AttachmentPayload> sent = attachments_;
    const std::optional<QString> sentColor = color_;
    field_->setValue(QString());
    attachments_.clear();
    uploadError_text_.clear();
    updateTiles();
    stashDraftNow();
    hideMention();
    updateChrome();
    auto task = runSend(this, content, std::move(sent), sentColor);
    state::spawn(std::move(task), QStringLiteral("composer send"));
}

QCoro::Task<> Composer::runSend(QPointer<Composer> self, QString content,
                                std::vector<contracts::AttachmentPayload> sent,
                                std::optional<QString> color) {
    std::vector<contracts::AttachmentPayload> uploaded;
    std::vector<outbox::OutboxFile> files;
    for (const auto& a : sent) {
        if (!isLocal(a)) uploaded.push_back(a);
        if (auto it = self->localFiles_.find(a.url); it != self->localFiles_.end())
            files.push_back(it->second);
    }
    auto onSend = self->actions_.onSend;
    std::optional<QString> failure;
    std::exception_ptr error;
    try {
        if (!onSend) throw std::logic_error("composer: no send");
        auto sending = onSend(self->container(), content, uploaded, color, files);
        co_await std::move(sending);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        error = std::current_exception();
    }
    if (!failure) {
        if (!self) co_return;
        for (const auto& a : sent) self->localFiles_.erase(a.url);
        co_return;
    }
    composerLog().warning(QStringLiteral("composer send.error: ") + *failure);
    if (!self) co_return;
    // The message comes back as the user wrote it: labels, not wire tokens.
    self->field_->setValue(self->humanize(content));
    self->attachments_ = sent;
    self->color_ = color;
    self->updateTiles();
    self->stashDraftNow();
    self->updateChrome();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        self->showFailure(e, "message.sendFailed");
    }
}

QCoro::Task<> Composer::runSaveEdit(QPointer<Composer> self, UiMessage message, QString content) {
    if (!self || !self->actions_.saveEdit) co_return;
    std::vector<contracts::AttachmentPayload> attachments = self->attachments_;
    std::optional<QString> color = self->color_;
    auto saveEdit = self->actions_.saveEdit;
    std::exception_ptr error;
    try {
        auto saving = saveEdit(self->container(), message.id, content, attachments, color);
        co_await std::move(saving);
    } catch (const std::exception& e) {
        composerLog().warning(QStringLiteral("composer editSave.error: ") + QString::fromUtf8(e.what()));
        error = std::current_exception();
    }
    if (!self || !error) co_return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        self->showFailure(e, "message.editFailed");
    }
}

void Composer::showFailure(const std::exception& error, const char* fallbackKey) {
    QString text;
    if (const i18n::Translator* t = translatorOf(this)) {
        if (auto s = ui::muteErrorText(*t, error)) {
            text = *s;
        } else if (auto q = ui::quarantineErrorText(*t, error)) {
            text = *q;
        } else if (const char* key = ui::sendPermissionErrorKey(error)) {
            text = t->t(key);
        } else if (auto limit = ui::sendLimitErrorKey(error)) {
            text = t->t(limit->key, limit->args);
        } else if (const char* gate = ui::privacyGateErrorKey(error)) {
            text = t->t(gate);
        }
    }
    if (text.isEmpty()) text = trText(this, fallbackKey);
    ui::showStatusToast(this, text);
}

// ---- typing

void Composer::emitTyping() {
    if (!params_.conversationId) return;
    if (editing_) {
        stopTyping();
        return;
    }
    const auto now = ui::kitClock().monotonicNow();
    if (!field_->text().trimmed().isEmpty()) {
        if (!typingSentAt_ || now - *typingSentAt_ >= typingEvery) {
            typingSentAt_ = now;
            typingActive_ = true;
            container().read(net::reactionOpsProvider).startTyping(*params_.conversationId);
        }
    } else if (typingActive_) {
        stopTyping();
    }
}

void Composer::stopTyping() {
    if (!params_.conversationId || !typingActive_) return;
    typingActive_ = false;
    typingSentAt_.reset();
    if (auto* c = ui::envOf(this).container())
        c->read(net::reactionOpsProvider).stopTyping(*params_.conversationId);
}

void Composer::onTextChanged() {
    scheduleDraftStash();
    emitTyping();
    syncMentions();
    updateChrome();
    if (strips_) strips_->sync();
}

// ---- drafts

ComposerDraft Composer::draftOf(const QString& text,
                                const std::vector<contracts::AttachmentPayload>& attachments,
                                const std::optional<QString>& color) const {
    ComposerDraft d;
    d.text = text;
    std::vector<contracts::AttachmentPayload> uploaded;
    QStringList files;
    for (const auto& a : attachments) {
        if (!isLocal(a)) uploaded.push_back(a);
        if (auto it = localFiles_.find(a.url); it != localFiles_.end() && it->second.path) {
            files.push_back(QString::fromStdString(it->second.toJson().dump()));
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
                    draftOf(mentionDraft_.serialize(field_->text()), attachments_, color_));
}

void Composer::tryRestoreDraft() {
    if (draftSettled_ || !params_.conversationId || !drafts()) {
        draftSettled_ = true;
        return;
    }
    const QString id = *params_.conversationId;
    messages::ComposerDrafts* store = drafts();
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
    if (!field_->text().isEmpty() || !attachments_.empty()) draftSettled_ = true;
}

void Composer::restoreDraft(const ComposerDraft& draft) {
    const bool was = listening_;
    listening_ = false;
    field_->setValue(humanize(draft.text));
    listening_ = was;
    std::vector<contracts::AttachmentPayload> attachments(draft.attachments.begin(), draft.attachments.end());
    for (const QString& f : draft.files) {
        try {
            const auto file = outbox::OutboxFile::fromJson(json::parseJson(f.toStdString()));
            if (!file || !file->path || !QFileInfo::exists(*file->path)) continue;  // gone meanwhile: dropped
            const auto a = file->localAttachment();
            localFiles_[a.url] = *file;
            attachments.push_back(a);
        } catch (const std::exception&) {
            // an unreadable file record is dropped alone
        }
    }
    attachments_ = std::move(attachments);
    color_ = draft.key;
    updateTiles();
    updateChrome();
}

QString Composer::humanize(const QString& wire) {
    const auto& servers = read(servers::serversControllerProvider);
    const contracts::ServerDetailPayload* detail = servers.activeDetail.get();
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
    return mentionDraft_.humanize(wire, {}, roleName, userName, channelName);
}

// ---- editing

void Composer::enterEdit(const UiMessage& message) {
    if (editing_ && editing_->id == message.id) return;
    if (!editing_) {
        textBeforeEdit_ = field_->text();
        attachmentsBeforeEdit_ = attachments_;
        colorBeforeEdit_ = color_;
    }
    editing_ = message;
    stopTyping();
    const bool was = listening_;
    listening_ = false;
    field_->setValue(humanize(message.content));
    listening_ = was;
    attachments_.assign(message.attachments.begin(), message.attachments.end());
    color_ = message.color;
    uploadError_text_.clear();
    hideMention();
    updateTiles();
    updateChrome();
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
    attachments_ = attachmentsBeforeEdit_;
    color_ = colorBeforeEdit_;
    uploadError_text_.clear();
    textBeforeEdit_.clear();
    attachmentsBeforeEdit_.clear();
    colorBeforeEdit_.reset();
    updateTiles();
    updateChrome();
}

void Composer::cancelEdit() {
    container().read(messages::messagesControllerProvider.notifier()).clearEdit();
}

bool Composer::startEditLast() {
    const QString me = selfId();
    if (me.isEmpty() || !actions_.lastEditableFor || !actions_.startEdit) return false;
    const auto last = actions_.lastEditableFor(container(), me, params_.isDm);
    if (!last) return false;
    actions_.startEdit(container(), *last);
    return true;
}

// ---- keys

bool Composer::onKey(QKeyEvent* event) {
    FieldKeyInput in = keyInputOf(*event);
    in.mentionsShown = suggestions_ && suggestions_->isVisible() && !mentionHits_.empty();
    in.editing = editing_.has_value();
    in.replying = replyingHere();
    in.fieldEmpty = field_->text().isEmpty();
    in.canCloseChat = static_cast<bool>(actions_.closeChat);
    const int count = static_cast<int>(mentionHits_.size());
    switch (fieldKeyAction(in)) {
        case FieldKeyAction::none:
            return false;
        case FieldKeyAction::paste:
            field_->paste();
            return true;
        case FieldKeyAction::copy:
        case FieldKeyAction::cut: {
            const int s = field_->selectionStart();
            const int e = field_->selectionEnd();
            const QString text = field_->text();
            if (s == e || !mentionDraft_.insideLabel(text, s, e)) return false;
            // A selection with labels goes out as the readable text; the wire form keeps its mentions when
            // pasted back into a composer of the same conversation.
            const QString selected = text.mid(s, e - s);
            auto* data = new QMimeData;
            data->setText(mentionDraft_.readable(selected, {}));
            data->setData(QString::fromLatin1(messageWireFormat), mentionDraft_.serialize(selected).toUtf8());
            QApplication::clipboard()->setMimeData(data);
            if (in.key == Qt::Key_X) field_->setValue(text.left(s) + text.mid(e), s);
            return true;
        }
        case FieldKeyAction::mentionNext:
            mentionIndex_ = (mentionIndex_ + 1) % count;
            placeSuggestions();
            return true;
        case FieldKeyAction::mentionPrevious:
            mentionIndex_ = (mentionIndex_ + count - 1) % count;
            placeSuggestions();
            return true;
        case FieldKeyAction::mentionApply:
            applyMention(mentionHits_[static_cast<std::size_t>(std::clamp(mentionIndex_, 0, count - 1))]);
            return true;
        case FieldKeyAction::mentionHide:
            hideMention();
            return true;
        case FieldKeyAction::closePanel:
            return true;
        case FieldKeyAction::collapseSelection: {
            field_->setSelectionRange(field_->selectionEnd(), field_->selectionEnd());
            return true;
        }
        case FieldKeyAction::cancelEdit:
            cancelEdit();
            return true;
        case FieldKeyAction::clearReply:
            container().read(messages::messagesControllerProvider.notifier()).clearReply();
            return true;
        case FieldKeyAction::closeChat:
            return actions_.closeChat();
        case FieldKeyAction::bold:
            applyMarker(QStringLiteral("**"));
            return true;
        case FieldKeyAction::italic:
            applyMarker(QStringLiteral("*"));
            return true;
        case FieldKeyAction::underline:
            applyMarker(QStringLiteral("__"));
            return true;
        case FieldKeyAction::strike:
            applyMarker(QStringLiteral("~~"));
            return true;
        case FieldKeyAction::send:
            send();
            return true;
        case FieldKeyAction::editLast:
            return startEditLast();
    }
    return false;
}

void Composer::applyMarker(const QString& marker) {
    const QTextCursor c = field_->textCursor();
    const markdown::MarkdownWrapResult r =
        markdown::wrapSelection(field_->text(), {c.anchor(), c.position()}, marker);
    field_->setValue(r.text, r.selection.base);
    field_->setSelectionRange(r.selection.base, r.selection.extent);
}

bool Composer::insertTypedSign(const QString& sign) {
    const int s = field_->selectionStart();
    const int e = field_->selectionEnd();
    const QString text = field_->text();
    const QString next = text.left(s) + sign + text.mid(e);
    field_->setFocus(Qt::OtherFocusReason);
    if (ui::limitLength(next, ui::LimitUnit::graphemes) > composerMaxLength) return false;
    int caret = s + static_cast<int>(sign.size());
    if (auto out = caretOutOfLabel(mentionDraft_, next, -1, caret)) caret = *out;
    field_->setValue(next, caret);
    return true;
}

expressions::ExpressionOffer Composer::expressionOffer() const {
    expressions::ExpressionOffer offer;
    offer.emojiOnly = editing_.has_value() || params_.vault || !params_.allowExpressions;
    offer.withCustom = !params_.vault;
    offer.gifs = params_.allowExpressions;
    offer.serverId = params_.serverId;
    return offer;
}

void Composer::insertEmoji(const QString& text) {
    insertTypedSign(text);
}

void Composer::refocusAfterPick() {
    field_->setFocus(Qt::OtherFocusReason);
}

void Composer::sendSticker(const contracts::StickerPayload& sticker) {
    auto* graph = ui::envOf(this).container();
    if (!graph || !params_.conversationId) return;
    auto run = [](QPointer<Composer> self, state::ProviderContainer* g, QString conversationId,
                  contracts::StickerPayload s) -> QCoro::Task<> {
        try {
            auto task =
                g->read(messages::messagesControllerProvider.notifier()).sendSticker(conversationId, s);
            co_await std::move(task);
            if (!self) co_return;
            g->read(stickers::stickersControllerProvider.notifier()).noteSent(s);
        } catch (const std::exception& e) {
            composerLog().warning(QStringLiteral("composer sticker.send.error: ") +
                                  QString::fromUtf8(e.what()));
            if (self) self->showFailure(e, "message.sendFailed");
        }
    };
    state::spawn(run(QPointer<Composer>(this), graph, *params_.conversationId, sticker),
                 QStringLiteral("composer sticker send"));
}

void Composer::sendGif(const contracts::GifPayload& gif) {
    auto* graph = ui::envOf(this).container();
    if (!graph || !params_.conversationId) return;
    auto run = [](QPointer<Composer> self, state::ProviderContainer* g, QString conversationId,
                  contracts::GifPayload item) -> QCoro::Task<> {
        try {
            auto task =
                g->read(messages::messagesControllerProvider.notifier()).sendGif(conversationId, item);
            co_await std::move(task);
        } catch (const std::exception& e) {
            composerLog().warning(QStringLiteral("composer gif.send.error: ") + QString::fromUtf8(e.what()));
            if (self) self->showFailure(e, "message.sendFailed");
        }
    };
    state::spawn(run(QPointer<Composer>(this), graph, *params_.conversationId, gif),
                 QStringLiteral("composer gif send"));
}

bool Composer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lateKeys_ && event->type() == QEvent::KeyPress) {
        return onLateKey(static_cast<QKeyEvent*>(event));
    }
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        capsule_->update();
        if (event->type() == QEvent::FocusOut && suggestions_ && suggestions_->isVisible()) {
            // A click on a suggestion row takes the focus first; the row hides the list itself.
            QMetaObject::invokeMethod(
                this,
                [self = QPointer<Composer>(this)] {
                    if (self && !self->field_->hasFocus() && self->suggestions_ &&
                        !self->suggestions_->underMouse()) {
                        self->hideMention();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    return Screen::eventFilter(watched, event);
}

// ---- keys no focused element took

bool Composer::onLateKey(QKeyEvent* event) {
    if (!isVisible() || platform::isMobileShell(this)) return false;
    if (ui::isEscapeDown(*event)) {
        if (!ui::lateEscapeIsFree(this)) return false;
        return takeEscape();
    }
    // Type-to-compose: a printable key pressed anywhere in the chat goes into the field.
    const auto sign = typedSign(*event);
    if (!sign || params_.compact) return false;
    if (QWidget* focus = QApplication::focusWidget()) {
        const bool editable =
            (qobject_cast<QLineEdit*>(focus) && !static_cast<QLineEdit*>(focus)->isReadOnly()) ||
            (qobject_cast<QTextEdit*>(focus) && !static_cast<QTextEdit*>(focus)->isReadOnly()) ||
            (qobject_cast<QPlainTextEdit*>(focus) && !static_cast<QPlainTextEdit*>(focus)->isReadOnly());
        if (editable) return false;
    }
    if (!ui::lateEscapeIsFree(this)) return false;
    insertTypedSign(*sign);
    return true;
}

bool Composer::takeEscape() {
    if (suggestions_ && suggestions_->isVisible()) {
        hideMention();
        return true;
    }
    if (editing_) {
        cancelEdit();
        return true;
    }
    if (replyingHere()) {
        container().read(messages::messagesControllerProvider.notifier()).clearReply();
        return true;
    }
    return false;
}

// ---- suggestions

void Composer::syncMentions() {
    const auto trigger = readMentionTrigger(field_->text(), field_->selectionStart(), field_->selectionEnd());
    if (!trigger) {
        mentionHits_.clear();
        hideMention();
        return;
    }
    const auto& servers = read(servers::serversControllerProvider);
    MentionTexts texts{trText(this, "role.role"), trText(this, "channel.link.voice"),
                       trText(this, "channel.link.text")};
    mentionHits_ = filterMentionables(
        mentionCandidates(trigger->sign, servers.activeDetail.get(), params_.mentionables, texts),
        trigger->query);
    mentionIndex_ = 0;
    if (mentionHits_.empty()) {
        hideMention();
    } else {
        placeSuggestions();
    }
    if (trigger->sign == QLatin1String("@")) lookupMentionOnServer(trigger->query);
}

void Composer::lookupMentionOnServer(const QString& query) {
    if (params_.mentionables) return;
    const QString q = query.trimmed();
    if (q.isEmpty()) return;
    pendingLookup_ = q;
    lookupTimer_->stop();
    lookupTimer_->start(lookupQuiet);
}

void Composer::hideMention() {
    if (suggestions_) suggestions_->hide();
}

void Composer::placeSuggestions() {
    if (mentionHits_.empty()) return;
    // Shown over the chat that holds the composer (its parent), so it moves and goes with that chat.
    QWidget* host = parentWidget() ? parentWidget() : window();
    if (!suggestions_) {
        suggestions_ = new ComposerSuggestions(host);
    }
    suggestions_->voiceCaption = trText(this, "channel.link.voice");
    suggestions_->show(mentionHits_, mentionIndex_, [self = QPointer<Composer>(this)](int i) {
        if (!self || i < 0 || i >= static_cast<int>(self->mentionHits_.size())) return;
        self->applyMention(self->mentionHits_[static_cast<std::size_t>(i)]);
    });
    // Above the capsule, from its left edge; below it only when there is more room there.
    const QPoint top = capsule_->mapTo(host, QPoint(0, 0));
    const int gap = 6;
    const int margin = 8;
    const int h = suggestions_->height();
    const int above = std::max(0, top.y() - gap - margin);
    const int below = std::max(0, host->height() - (top.y() + capsule_->height()) - gap - margin);
    const int x =
        std::clamp(top.x(), margin, std::max(margin, host->width() - suggestions_->width() - margin));
    const int y = (h > above && below > above) ? top.y() + capsule_->height() + gap
                                               : std::max(margin, top.y() - gap - h);
    suggestions_->move(x, y);
}

void Composer::applyMention(const Mentionable& entry) {
    const int caret = field_->selectionStart();
    if (caret < 0 || field_->selectionEnd() != caret) return;
    const QString text = field_->text();
    const auto trigger = readMentionTrigger(text, caret, caret);
    if (!trigger) return;
    const QString label =
        entry.kind == MentionKind::channel
            ? mentionDraft_.registerChannel(entry.id, entry.label)
            : mentionDraft_.registerUser(entry.id, entry.label, entry.kind == MentionKind::role);
    const QString inserted = label + QLatin1Char(' ');
    const QString next = text.left(trigger->signAt) + inserted + text.mid(caret);
    field_->setValue(next, trigger->signAt + static_cast<int>(inserted.size()));
    hideMention();
    field_->setFocus(Qt::OtherFocusReason);
}

void Composer::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (suggestions_ && suggestions_->isVisible()) placeSuggestions();
}

void Composer::moveEvent(QMoveEvent* event) {
    Screen::moveEvent(event);
    if (suggestions_ && suggestions_->isVisible()) placeSuggestions();
}

// ---- attachments

void Composer::attachFiles(const QStringList& paths) {
    if (!params_.allowAttachments || (editing_ && params_.vault)) return;
    static const QMimeDatabase mimes;
    bool added = false;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) continue;
        outbox::OutboxFile file;
        file.key = outbox::mintFileKey();
        file.path = info.absoluteFilePath();
        // Only the file's own name is shown to readers, never the folders it sits in.
        file.name = info.fileName();
        file.size = info.size();
        file.type = mimes.mimeTypeForFile(info).name();
        const auto a = file.localAttachment();
        localFiles_[a.url] = file;
        attachments_.push_back(a);
        added = true;
    }
    if (!added) return;
    updateTiles();
    scheduleDraftStash();
    updateChrome();
}

void Composer::removeAttachment(int index) {
    if (index < 0 || index >= static_cast<int>(attachments_.size())) return;
    const QString url = attachments_[static_cast<std::size_t>(index)].url;
    attachments_.erase(attachments_.begin() + index);
    localFiles_.erase(url);
    updateTiles();
    scheduleDraftStash();
    updateChrome();
}

bool Composer::pasteData(const QMimeData* data) {
    const bool attachments = params_.allowAttachments && !(editing_ && params_.vault);
    const PastedMedia media = readPastedMedia(*data, attachments, !params_.vault);
    switch (media.kind) {
        case PastedMedia::Kind::files:
            attachFiles(media.paths);
            return true;
        case PastedMedia::Kind::image:
            attachPastedImage(media.bytes, media.extension, media.mimeType);
            return true;
        case PastedMedia::Kind::message:
            field_->insertAtSelection(humanize(media.text));
            return true;
        case PastedMedia::Kind::text:
            field_->insertAtSelection(media.text);
            return true;
        case PastedMedia::Kind::none:
            return true;
    }
    return true;
}

void Composer::attachPastedImage(const QByteArray& bytes, const QString& extension, const QString& mimeType) {
    // The picture is kept as a file of its own until the outbox has sent it (the outbox deletes files it
    // owns).
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/composer-paste");
    QDir().mkpath(folder);
    const QString name =
        QStringLiteral("pasted_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
    outbox::OutboxFile file;
    file.key = outbox::mintFileKey();
    const QString path = folder + QLatin1Char('/') + file.key + QLatin1Char('.') + extension;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        composerLog().warning(QStringLiteral("composer paste.error: ") + out.errorString());
        return;
    }
    out.close();
    file.path = path;
    file.name = name;
    file.size = bytes.size();
    file.type = mimeType;
    file.owned = true;
    const QImage image = QImage::fromData(bytes);
    if (!image.isNull()) {
        file.width = image.width();
        file.height = image.height();
    }
    const auto a = file.localAttachment();
    localFiles_[a.url] = file;
    attachments_.push_back(a);
    updateTiles();
    scheduleDraftStash();
    updateChrome();
}

void Composer::dragEnterEvent(QDragEnterEvent* event) {
    if (params_.allowAttachments && (event->mimeData()->hasUrls() || event->mimeData()->hasImage())) {
        event->acceptProposedAction();
    }
}

void Composer::dropEvent(QDropEvent* event) {
    if (!params_.allowAttachments || (editing_ && params_.vault)) return;
    const PastedMedia media = readPastedMedia(*event->mimeData(), true, false);
    if (media.kind == PastedMedia::Kind::files) {
        attachFiles(media.paths);
    } else if (media.kind == PastedMedia::Kind::image) {
        attachPastedImage(media.bytes, media.extension, media.mimeType);
    } else {
        return;
    }
    event->acceptProposedAction();
}

}  // namespace talemo::composer
