#include "features/composer/composer.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/reaction_ops.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/composer/banner_preview.h"
#include "features/composer/chat_drop_region.h"
#include "features/composer/composer_buttons.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_format_bar.h"
#include "features/composer/composer_input.h"
#include "features/composer/composer_keys.h"
#include "features/composer/composer_metrics.h"
#include "features/composer/composer_paste.h"
#include "features/composer/composer_slash.h"
#include "features/composer/composer_spelling.h"
#include "features/composer/composer_styling.h"
#include "features/composer/composer_suggestions.h"
#include "features/composer/composer_texts.h"
#include "features/composer/composer_tiles.h"
#include "features/composer/composer_voice.h"
#include "features/composer/phone_composer_dock.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/conversations/data/dropped_files.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/expressions/panel/suggest_strips.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/markdown/message_color_palette.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/input_limit.h"
#include "shared/widgets/kit/capsule.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::composer {

using conversations::ComposerDraft;
using conversations::UiMessage;

namespace {

constexpr auto typingEvery = std::chrono::milliseconds(4000);

// The bar above the capsule naming the message replied to or edited.
class ContextBar : public QWidget {
public:
    explicit ContextBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { paintBarCard(this); }
};

}  // namespace

AgentStepsSlot::AgentStepsSlot(QWidget* steps, QWidget* parent) : QWidget(parent), steps_(steps) {
    setObjectName(QStringLiteral("composer-pim"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(steps);
    steps->installEventFilter(this);
    setVisible(!steps->isHidden());
}

bool AgentStepsSlot::eventFilter(QObject* watched, QEvent* event) {
    // The panel shows and hides itself with the run; the slot (and its space in the column) follows it.
    if (watched == steps_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        setVisible(event->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, event);
}

Composer::Composer(ComposerParams params, ComposerActions actions, QWidget* parent)
    : Screen(parent), params_(std::move(params)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("composer"));
    sending_ = std::make_unique<ComposerSending>(*this);
    spell_ = std::make_unique<ComposerSpellCheck>(*this);
    input_ = std::make_unique<ComposerInput>(*this);
    mentions_ = std::make_unique<ComposerMentions>(*this);
    auto* column = new QVBoxLayout(this);
    using M = ComposerMetrics;
    column->setContentsMargins(M::side, 0, M::side, M::bottom);
    column->setSpacing(M::rowGap);
    // Extra height given by the host goes above the composer's rows.
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    buildBanner(column);
    buildStepsAndTiles(column);
    buildInputRow(column);
    counter_ =
        new ui::TextBox({}, ui::TextStyle::of(M::counterText).ink(ui::Ink::n400).aligned(Qt::AlignRight));
    counter_->setObjectName(QStringLiteral("composer-counter"));
    counter_->hide();
    column->addWidget(counter_);
    wireField();
    buildStrips();
    joinDropRegion(parent);
    // Keys that no focused element took come last, through the application's key route: Escape undoes the
    // composer's state and a printable key starts typing in the field.
    lateKeys_ = ui::HardwareKeyboard::addLate([self = QPointer<Composer>(this)](const QKeyEvent& event) {
        return self && ui::HardwareKeyboard::keyWindow() == self->window() && self->onLateKey(event);
    });
    activation_ = parent ? parent->window() : nullptr;
    if (activation_) activation_->installEventFilter(this);
    connect(field_, &ComposerField::heightWanted, this, [this] { updateGeometry(); });
    field_->viewport()->installEventFilter(input_.get());
    connect(field_, &QTextEdit::selectionChanged, this, [this] {
        if (input_) input_->syncFormatBar();
    });
    connect(field_, &QTextEdit::cursorPositionChanged, this, [this] {
        if (input_) input_->syncFormatBar();
    });
    // The "/pim" hint goes when the caret leaves the command's word.
    connect(field_, &QTextEdit::cursorPositionChanged, this, [this] {
        if (slashHintShown()) syncSlashHint();
    });
    connect(field_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (input_ && input_->formatBarShown()) input_->placeFormatBar();
    });
    connect(field_, &ComposerField::textEdited, this, [this] {
        if (spell_) spell_->sync();
    });
    field_->setContextMenuPolicy(Qt::PreventContextMenu);
    followState();

    // The draft is restored before the text listener is attached, so restoring does not count as typing.
    tryRestoreDraft();
    // On the desktop the colour remembered for this conversation (or its absence) wins over a draft's; a
    // memory still being read gives its colour once it has been read, unless the user chose one meanwhile.
    if (!platform::isMobileShell(this)) {
        applyRememberedColor();
        if (actions_.onColorMemoryLoaded && !params_.compact) {
            colorMemory_ = actions_.onColorMemoryLoaded(container(), [self = QPointer<Composer>(this)] {
                if (self && !self->colorTouched_ && !self->editing_) self->applyRememberedColor();
            });
        }
    }
    connect(field_, &ComposerField::textEdited, this, [this] {
        if (listening_) onTextChanged();
    });
    listening_ = true;
    if (platform::isMobileShell(this)) buildPhoneDock(parent);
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

void Composer::buildBanner(QVBoxLayout* column) {
    using M = ComposerMetrics;
    // The context row: replying to or editing a message.
    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("composer-banner"));
    banner_->setFixedHeight(M::bannerHeight);
    auto* bannerOuter = new QHBoxLayout(banner_);
    bannerOuter->setContentsMargins(0, 0, 0, 0);
    bannerRow_ = new ContextBar(banner_);
    bannerOuter->addWidget(bannerRow_);
    auto* bannerRow = new QHBoxLayout(bannerRow_);
    bannerRow->setContentsMargins(M::bannerLeft, 0, M::bannerRight, 0);
    bannerRow->setSpacing(M::bannerSpacing);
    bannerIcon_ = new ui::AppIcon(ui::AppIconName::arrowBendUpLeft, M::bannerIcon);
    bannerIcon_->setFixedSize(M::bannerIcon, M::bannerIcon);
    bannerIcon_->setInk(ui::Ink::accent200);
    bannerText_ = new ui::TextBox({}, ui::TextStyle::of(M::bannerText).lines(1).ink(ui::Ink::n200));
    bannerText_->setObjectName(QStringLiteral("composer-banner-text"));
    bannerClose_ = capsuleIconButton(QStringLiteral("composer-reply-cancel"), ui::AppIconName::x,
                                     M::bannerClose, M::bannerCloseIcon, bannerRow_);
    bannerRow->addWidget(bannerIcon_, 0, Qt::AlignVCenter);
    bannerRow->addWidget(bannerText_, 1, Qt::AlignVCenter);
    bannerRow->addWidget(bannerClose_, 0, Qt::AlignVCenter);
    banner_->hide();
    column->addWidget(banner_);
}

// The agent's steps, the attachment tiles and the upload notice.
void Composer::buildStepsAndTiles(QVBoxLayout* column) {
    using M = ComposerMetrics;
    // The agent's steps while a run of this conversation works (the desktop's slot; the phone dock has
    // its own).
    if (actions_.agentSteps && params_.conversationId && !platform::isMobileShell(this)) {
        if (QWidget* steps = actions_.agentSteps(container(), *params_.conversationId, false))
            pim_ = new AgentStepsSlot(steps, this);
    }
    if (pim_) column->addWidget(pim_);

    tiles_ = new QWidget(this);
    tiles_->setObjectName(QStringLiteral("composer-tiles"));
    // The tiles flow left to right and wrap, 8 apart both ways.
    new ui::WrapLayout(M::rowGap, tiles_);
    tiles_->hide();
    column->addWidget(tiles_);

    uploadError_ = new ui::TextBox({}, ui::TextStyle::of(M::uploadErrorText).ink(ui::Ink::danger));
    uploadError_->setObjectName(QStringLiteral("composer-upload-error"));
    uploadError_->hide();
    column->addWidget(uploadError_);
}

void Composer::buildInputRow(QVBoxLayout* column) {
    using M = ComposerMetrics;

    inputRow_ = new QWidget(this);
    inputRow_->setObjectName(QStringLiteral("composer-input-row"));
    auto* row = new QHBoxLayout(inputRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(M::rowGap);
    // The compact row (the chat beside a voice channel or call) keeps everything inside a 40 high capsule:
    // the attach button on its left, stickers and emoji, and the send button while there is something to
    // send; no colour and no GIF button.
    const bool compact = params_.compact;
    // The capsule's place in the row: while a recording covers it, the slot is hidden and the capsule inside
    // it keeps its field, text and state.
    auto* slot = new QWidget(inputRow_);
    slot->setObjectName(QStringLiteral("composer-capsule-slot"));
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    // The rounded box around the field and the panel buttons.
    auto* capsule = new ui::Capsule(slot, M::capsuleRadius);
    capsule->setObjectName(QStringLiteral("composer-capsule"));
    slotLayout->addWidget(capsule);
    capsule_ = capsule;
    capsule_->setMinimumHeight(compact ? M::compactCapsuleHeight : M::capsuleHeight);
    auto* inside = new QHBoxLayout(capsule_);
    inside->setSpacing(0);
    // The buttons stand 3 above the capsule's bottom edge and stay on the last line as the field grows.
    const auto buttonBox = [this](int spacing) {
        auto* box = new QWidget(capsule_);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, M::buttonLift);
        line->setSpacing(spacing);
        return std::make_pair(box, line);
    };
    if (params_.allowAttachments) {
        if (compact) {
            auto [box, line] = buttonBox(0);
            attach_ = capsuleIconButton(QStringLiteral("composer-attach"), ui::AppIconName::paperclip,
                                        M::compactButton, M::compactButtonGlyph, capsule_);
            line->addWidget(attach_);
            inside->addWidget(box, 0, Qt::AlignBottom);
            inside->addSpacing(M::attachGap);
        } else {
            attach_ = capsuleIconButton(QStringLiteral("composer-attach"), ui::AppIconName::paperclip,
                                        M::attach, M::attachGlyph, inputRow_);
            row->addWidget(attach_, 0, Qt::AlignBottom);
        }
        attach_->setOnTap([this] { pickAndAttach(); });
    }
    inside->setContentsMargins(compact ? (attach_ ? M::compactSide : M::compactBareLeft) : M::capsuleLeft, 0,
                               compact ? M::compactSide : M::capsuleRight, 0);
    field_ = new ComposerField(capsule_);
    // One line of the compact field fits the 40 high capsule: the space above and below the line is what
    // the line of this font leaves of 40.
    if (compact) {
        const int line = qRound(QFontMetricsF(ui::fontFor(ui::TextStyle::of(M::compactText))).height() *
                                M::compactLineHeight);
        field_->setMetrics(
            {.textSize = M::compactText,
             .lineHeight = M::compactLineHeight,
             .padding = std::clamp((M::compactCapsuleHeight - line) / 2 - 1, 0, M::compactMaxPadding)});
    }
    capsule->setField(field_);
    inside->addWidget(field_, 1, Qt::AlignVCenter);
    inside->addSpacing(compact ? M::compactFieldGap : M::fieldGap);
    auto [trail, trailing] = buttonBox(compact ? M::compactTrailingGap : M::trailingGap);
    inside->addWidget(trail, 0, Qt::AlignBottom);
    buildCapsuleButtons(trailing);
    row->addWidget(slot, 1, Qt::AlignBottom);
    buildSendButton(row, trailing);
    column->addWidget(inputRow_);
}

// The capsule's trailing buttons: colour (not in a safe nor the compact row), GIF and stickers (where
// expressions are offered), emoji.
void Composer::buildCapsuleButtons(QHBoxLayout* trailing) {
    using M = ComposerMetrics;
    const bool compact = params_.compact;
    const int face = compact ? M::compactButton : M::button;
    const qreal glyph = compact ? M::compactButtonGlyph : M::buttonGlyph;
    if (!params_.vault && !compact) {
        ui::AppIcon* colorGlyph = nullptr;
        colorButton_ = capsuleIconButton(QStringLiteral("composer-color"), ui::AppIconName::palette,
                                         M::button, M::buttonGlyph, capsule_, &colorGlyph);
        colorButton_->setTooltip(trText(this, "message.colorPick"));
        colorButton_->setOnTap([this] { openColorPanel(); });
        colorButton_->setOnState([this, colorGlyph](const ui::ChromeState& s) {
            const auto base = color_ ? markdown::messageColorBase(*color_) : std::nullopt;
            colorGlyph->setInk(base ? ui::Ink::none : s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n400);
            colorGlyph->setColor(base);
        });
        trailing->addWidget(colorButton_);
    }
    if (!params_.vault && params_.allowExpressions) {
        // GIFs (shown while the server offers them) and stickers open the expression panel at their tab.
        if (!compact) {
            gif_ = capsuleIconButton(QStringLiteral("composer-gif"), ui::AppIconName::gif, M::button,
                                     M::buttonGlyph, capsule_);
            gif_->setTooltip(trText(this, "expression.gif"));
            trailing->addWidget(gif_);
        }
        stickers_ = capsuleIconButton(QStringLiteral("composer-stickers"), ui::AppIconName::sticker, face,
                                      glyph, capsule_);
        stickers_->setTooltip(trText(this, "expression.stickers"));
        trailing->addWidget(stickers_);
    }
    emoji_ =
        capsuleIconButton(QStringLiteral("composer-emoji"), ui::AppIconName::emoji, face, glyph, capsule_);
    emoji_->setTooltip(trText(this, "message.insertEmoji"));
    emoji_->setOnTap([this] { openExpressions(expressions::ExpressionTab::emoji, emoji_); });
    trailing->addWidget(emoji_);
}

// The send button (inside the compact capsule, else at the row's end) and the record button beside it.
void Composer::buildSendButton(QHBoxLayout* row, QHBoxLayout* trailing) {
    using M = ComposerMetrics;
    const bool compact = params_.compact;
    const int sendSize = compact ? M::compactSend : M::send;
    const qreal sendGlyph = M::sendGlyph * sendSize / M::send;
    send_ = composerSendButton(QStringLiteral("composer-send"), sendSize, sendGlyph,
                               compact ? capsule_ : inputRow_, &sendIcon_);
    if (compact) {
        trailing->addSpacing(M::sendGap);
        trailing->addWidget(send_);
    } else {
        row->addWidget(send_, 0, Qt::AlignBottom);
    }
    if (params_.allowVoiceNotes && params_.conversationId) {
        // In the compact row the record button stands outside the capsule on the right (40), beside the
        // send button inside it; in the desktop row it takes the send button's place (44).
        voice_ = new ComposerVoice(this, row, attach_, capsule_, compact ? nullptr : send_,
                                   *params_.conversationId, !compact && !params_.vault,
                                   compact ? M::compactVoice : M::voice);
        // A take that starts here closes the suggestions and the command hint; the field keeps the focus
        // for Enter and Escape.
        voice_->setOnRecordingStarted([this] {
            hideMention();
            if (slashHintShown()) slashHint_->hide();
            field_->setFocus(Qt::OtherFocusReason);
        });
    }
}

void Composer::wireField() {
    field_->setHint(placeholderText());
    field_->onKey = [this](QKeyEvent* e) { return input_->onKey(e); };
    field_->accentOf = [this](const QString& text) { return accentRanges(mentionDraft_, text); };
    field_->accentEndOf = [this](const QString& text) { return params_.allowAi ? pimCommandEnd(text) : 0; };
    field_->onPaste = [this](const QMimeData* data) { return sending_->pasteData(data); };
    field_->reviseEdit = [this](const QString& before, const QString& after) {
        return widenLabelDeletion(mentionDraft_, before, after);
    };
    field_->reviseCaret = [this](const QString& text, int previousAnchor, int caret) {
        return caretOutOfLabel(mentionDraft_, text, previousAnchor, caret);
    };
    field_->installEventFilter(this);
}

void Composer::buildStrips() {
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
    hooks.replace = [this](int start, int end, const QString& picked) {
        const QString insert = insertable(picked);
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
    hooks.blocked = [this] { return !mentions_->hits().empty(); };
    hooks.stickersOffered = [this] {
        return !expressionOffer().emojiOnly && params_.conversationId && sending_->attachments().empty();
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

void Composer::joinDropRegion(QWidget* parent) {
    setAcceptDrops(params_.allowAttachments);
    // Files dragged onto the chat that holds this composer come here.
    if (params_.allowAttachments && parent && params_.conversationId) {
        auto* region = new ChatDropRegion(
            shell_slots::composerChatOf(parent),
            params_.isDm
                ? trText(this, "chat.dropHereDm", {{"name", params_.dropName.value_or(params_.title)}})
                : trText(this, "chat.dropHere", {{"name", params_.title}}),
            [self = QPointer<Composer>(this)](std::vector<DroppedFile> files) {
                if (!self) return;
                if (auto* c = ui::envOf(self).container())
                    c->read(conversations::droppedFilesProvider.notifier())
                        .push(*self->params_.conversationId, std::move(files));
            },
            [self = QPointer<Composer>(this)] {
                if (self) ui::showStatusToast(self, trText(self, "chat.dropNoFile"));
            });
        region->setParent(this);
        // The drop reaches the composers through the container's dropped files: a shown composer takes
        // the drops of its own conversation.
        if (auto* c = ui::envOf(this).container()) {
            dropped_ = c->listen(conversations::droppedFilesProvider,
                                 [this](const std::optional<conversations::DroppedFilesEvent>*,
                                        const std::optional<conversations::DroppedFilesEvent>& event) {
                                     if (event) takeDropped(*event);
                                 });
        }
    }
}

void Composer::followState() {
    auto& graph = container();
    drafts_ = &graph.read(conversations::composerDraftsProvider.notifier());
    draftsAlive_ = drafts_->aliveToken();
    // An account switch: what was typed goes to the account it was typed in.
    connect(&ui::envOf(this), &ui::Env::containerChanged, this, [this] { stashDraftNow(); });
    draftTimer_ = ui::kitClock().createTimer([self = QPointer<Composer>(this)] {
        if (self) self->stashDraftNow();
    });

    // What the composer follows: the reply and edit targets, the drafts, the open server and the language.
    watch(state::select(conversations::messagesControllerProvider, [](const conversations::MessagesState& s) {
        return std::make_pair(s.replyingTo, s.editing);
    }));
    watch(conversations::composerDraftsProvider);
    watch(servers::serversControllerProvider);
    watch(servers::activeServerDetailProvider);
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.spellCheck; }));
    // The GIF button follows the server's offer.
    watch(state::select(net::gatewayConnectionProvider, [](const net::GatewayConnectionState& s) {
        return s.features.contains(QStringLiteral("gifs"));
    }));
}

void Composer::takeDropped(const conversations::DroppedFilesEvent& event) {
    if (!isVisible() || !event.files || event.conversationId != params_.conversationId) return;
    if (editing_ && params_.vault) return;
    QStringList paths;
    for (const DroppedFile& f : *event.files) {
        if (!f.inMemory()) {
            paths << f.path;
        } else {
            // Bytes without a file (an image dragged from a browser) keep the name the drop gave them.
            const QString ext = f.path.section(QLatin1Char('.'), -1);
            sending_->attachPicture(f.bytes, ext, f.mimeType, QFileInfo(f.path).fileName());
        }
    }
    if (!paths.isEmpty()) sending_->attachFiles(paths);
}

Composer::~Composer() {
    ui::HardwareKeyboard::remove(lateKeys_);
    if (auto wishes = escapeWishes_.lock()) wishes->remove(escapeWish_);
    mentions_.reset();
    input_.reset();
    if (colorPanel_) delete colorPanel_.data();
    spell_.reset();
    if (draftTimer_) draftTimer_->stop();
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
                : draftOf(mentionDraft_.serialize(field_->text()), sending_->attachments(), color_);
        drafts()->save(*params_.conversationId, draft);
    }
}

conversations::ComposerDrafts* Composer::drafts() const {
    return draftsAlive_ ? drafts_ : nullptr;
}

QString Composer::placeholderText() const {
    if (params_.placeholder) return *params_.placeholder;
    if (params_.isDm) return trText(this, "dmPlaceholder", {{"user", params_.title}});
    return trText(this, "messagePlaceholder", {{"channel", params_.title}});
}

QString Composer::selfId() const {
    return container().read(accounts::selfUserIdProvider).value_or(QString());
}

bool Composer::canSend() const {
    return !field_->text().trimmed().isEmpty() || !sending_->attachments().empty();
}

bool Composer::replyingHere() const {
    const auto& s = read(conversations::messagesControllerProvider);
    return s.replyingTo && params_.conversationId && s.replyingTo->conversationId == *params_.conversationId;
}

// ---- following the messages state

void Composer::refresh() {
    const auto& s = read(conversations::messagesControllerProvider);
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
    spell_->followSetting(read(preferences::settingsControllerProvider).spellCheck);
    updateChrome();
}
// The context row: the message replied to or edited, with its cancel button.
void Composer::updateBanner() {
    const auto& s = read(conversations::messagesControllerProvider);
    if (editing_) {
        banner_->show();
        bannerIcon_->setIcon(ui::AppIconName::pencilSimple);
        const QString preview = bannerPreview(container(), *editing_, trText(this, "channel.link.unknown"));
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
        const QString name = m.controlName()   ? *m.controlName()
                             : m.webhookName() ? *m.webhookName()
                                               : m.authorDisplayName;
        QString preview = bannerPreview(container(), m, trText(this, "channel.link.unknown"));
        if (preview.isEmpty()) {
            preview = m.sticker()       ? trText(this, "message.replySticker")
                      : m.isVideoNote() ? trText(this, "videoMsg.name")
                                        : trText(this, "message.replyAttachment");
        }
        bannerText_->setText(trText(this, "message.replyingTo", {{"name", name}, {"preview", preview}}));
        bannerClose_->setObjectName(QStringLiteral("composer-reply-cancel"));
        bannerClose_->setTooltip(trText(this, "message.replyCancel"));
        bannerClose_->setOnTap(
            [this] { container().read(conversations::messagesControllerProvider.notifier()).clearReply(); });
        bannerRow_->setObjectName(QStringLiteral("composer-reply-row"));
    } else {
        banner_->hide();
    }
}

void Composer::updateChrome() {
    updateBanner();
    const bool sendable = canSend();
    // In the compact row the record button stays beside the send button while nothing is edited.
    if (voice_) voice_->setTyped(params_.compact ? editing_.has_value() : sendable || editing_.has_value());
    send_->setOnTap(sendable ? std::function<void()>([this] { send(); }) : std::function<void()>());
    send_->setTooltip(trText(this, editing_ ? "message.editSave" : "message.send"));
    sendIcon_->setIcon(editing_ ? ui::AppIconName::checkBold : ui::AppIconName::paperPlaneRightFill);
    if (attach_) {
        attach_->setTooltip(trText(this, "composer.attachFiles"));
        const bool blocked = editing_ && params_.vault && !params_.compact;
        attach_->setOnTap(blocked ? std::function<void()>()
                                  : std::function<void()>([this] { pickAndAttach(); }));
    }
    const int length = field_->graphemeCount();
    counter_->setVisible(length >= composerCounterFrom);
    if (length >= composerCounterFrom) {
        counter_->setText(QStringLiteral("%1 / %2").arg(length).arg(composerMaxLength));
        counter_->setStyle(ui::TextStyle::of(ComposerMetrics::counterText)
                               .ink(length >= composerMaxLength ? ui::Ink::danger : ui::Ink::n400)
                               .aligned(Qt::AlignRight));
    }
    updatePanelButtons();
    if (colorButton_) {
        colorButton_->setActive(static_cast<bool>(colorPanel_));
        if (auto* glyph = colorButton_->findChild<ui::AppIcon*>()) {
            const auto base = color_ ? markdown::messageColorBase(*color_) : std::nullopt;
            const ui::ChromeState st = colorButton_->state();
            glyph->setInk(base ? ui::Ink::none : st.hovered || st.pressed ? ui::Ink::text : ui::Ink::n400);
            glyph->setColor(base);
        }
    }
    uploadError_->setVisible(!sending_->uploadError().isEmpty());
    uploadError_->setText(sending_->uploadError());
    capsule_->update();
    syncPhoneDock();
}

void Composer::updateTiles() {
    QLayout* row = tiles_->layout();
    while (row->count() > 0) {
        QLayoutItem* item = row->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const bool hidden = editing_ && params_.vault;
    int index = 0;
    const auto& attachments = sending_->attachments();
    const auto& pictures = sending_->tilePictures();
    for (const auto& a : attachments) {
        const QString url = a.url;
        const auto preview = pictures.find(url);
        auto* tile = new AttachmentTile(
            a.sealed && actions_.shownSealed ? actions_.shownSealed(container(), a) : a, index,
            [this, url] {
                const auto& now = sending_->attachments();
                for (std::size_t i = 0; i < now.size(); ++i) {
                    if (now[i].url == url) {
                        removeAttachment(static_cast<int>(i));
                        return;
                    }
                }
            },
            preview == pictures.end() ? nullptr : &preview->second, sending_->previews().count(url) > 0,
            tiles_);
        row->addWidget(tile);
        ++index;
    }
    const auto& pending = sending_->pendingUploads();
    for (const PendingUpload& p : pending) {
        const int id = p.id;
        auto* tile = new PendingTile(
            p,
            [self = QPointer<Composer>(this), id] {
                if (self) self->removePending(id);
            },
            trText(this, "composer.removeAttachment"), tiles_);
        row->addWidget(tile);
    }
    tiles_->setVisible((!attachments.empty() || !pending.empty()) && !hidden);
    syncPhoneDock();
}

void Composer::showFailure(const std::exception_ptr& error, const char* fallbackKey) {
    QString text;
    if (const i18n::Translator* t = translatorOf(this)) {
        if (auto s = error_texts::sendRefusalText(*t, net::refusalCode(error, QString()))) text = *s;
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
    mentions_->sync();
    syncSlashHint();
    updateChrome();
    if (strips_) strips_->sync();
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

bool Composer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == activation_ && event->type() == QEvent::WindowActivate && field_->hasFocus())
        probeClipboard();
    if (watched == field_ && event->type() == QEvent::FocusIn) probeClipboard();
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        capsule_->update();
        if (input_) input_->syncFormatBar();
        if (event->type() == QEvent::FocusOut && mentions_ && mentions_->shown()) {
            // A click on a suggestion row takes the focus first; the row hides the list itself.
            QMetaObject::invokeMethod(
                this,
                [self = QPointer<Composer>(this)] {
                    if (self && !self->field_->hasFocus() && self->mentions_ && self->mentions_->list() &&
                        !self->mentions_->underMouse()) {
                        self->hideMention();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    return Screen::eventFilter(watched, event);
}

void Composer::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (mentions_->shown()) mentions_->place();
    if (input_->formatBarShown()) input_->placeFormatBar();
}

void Composer::moveEvent(QMoveEvent* event) {
    Screen::moveEvent(event);
    if (mentions_->shown()) mentions_->place();
    if (input_->formatBarShown()) input_->placeFormatBar();
}

bool Composer::inFieldGroup(QPoint global) const {
    const auto under = [global](const QWidget* w) {
        return w && w->isVisible() && QRect(w->mapToGlobal(QPoint()), w->size()).contains(global);
    };
    return under(dock_ ? dock_->inputRow() : inputRow_) || under(mentions_->list()) ||
           under(slashHint_.data()) || (strips_ && under(strips_->strip()));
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
        sending_->attachFiles(media.paths);
    } else if (media.kind == PastedMedia::Kind::image) {
        sending_->attachPicture(media.bytes, media.extension, media.mimeType);
    } else {
        return;
    }
    event->acceptProposedAction();
}

// ---- what the parts do, as the composer offers it

void Composer::send() {
    sending_->send();
}

void Composer::attachFiles(const QStringList& paths) {
    sending_->attachFiles(paths);
}

void Composer::removeAttachment(int index) {
    sending_->removeAttachment(index);
}

void Composer::removePending(int id) {
    sending_->removePending(id);
}

void Composer::pickAndAttach() {
    sending_->pickAndAttach();
}

const std::vector<Mentionable>& Composer::mentionHits() const {
    return mentions_->hits();
}

int Composer::mentionIndex() const {
    return mentions_->index();
}

void Composer::applyMention(const Mentionable& entry) {
    mentions_->apply(entry);
}

void Composer::hideMention() {
    if (mentions_) mentions_->hide();
}

void Composer::applyMarker(const QString& marker) {
    input_->applyMarker(marker);
}

void Composer::applyFormat(ComposerFormat format) {
    input_->applyFormat(format);
}

ComposerFormatBar* Composer::formatBar() const {
    return input_->formatBar();
}

void Composer::openFieldMenu(QPoint globalPos) {
    input_->openFieldMenu(globalPos);
}

bool Composer::clipboardHasMedia() const {
    return input_->clipboardHasMedia();
}

void Composer::probeClipboard() {
    input_->probeClipboard();
}

const std::vector<platform::SpellIssue>& Composer::spellIssues() const {
    return spell_->issues();
}

}  // namespace talemo::composer
