#include "features/ai/chat/ai_chat_screen.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/ai/agent/agent_run_controller.h"
#include "features/ai/ai_consent_controller.h"
#include "features/ai/ai_formats.h"
#include "features/ai/ai_think.h"
#include "features/ai/chat/ai_chat_logic.h"
#include "features/ai/chat/ai_chats_sidebar.h"
#include "features/ai/chat/ai_composer.h"
#include "features/ai/chat/ai_menus.h"
#include "features/ai/chat/ai_share_report.h"
#include "features/ai/chat/ai_thread.h"
#include "features/ai/screens/ai_chat_disc.h"
#include "features/ai/screens/ai_consent_dialog.h"
#include "features/chat/list/row_address.h"
#include "shared/markdown_view/link_context_menu.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::ai {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

constexpr int kHeader = 48;
constexpr int kPhoneHeader = 52;

QRect screenRectOf(const QWidget* w) {
    return {w->mapToGlobal(QPoint(0, 0)), w->size()};
}

ui::ChromeButton* iconButton(const QString& key, ui::AppIconName icon, int box, qreal glyph,
                             const QString& tip) {
    auto* b = new ui::ChromeButton;
    b->setObjectName(key);
    b->setFixedSize(box, box);
    b->setRadius(8);
    auto* i = new ui::AppIcon(icon, glyph);
    i->setFixedSize(qRound(glyph), qRound(glyph));
    i->setInk(ui::Ink::n300);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    b->setTooltip(tip);
    b->setOnState([i](const ui::ChromeState& s) {
        i->setInk(s.active || s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n300);
    });
    return b;
}

}  // namespace

AiBanner::AiBanner(AiBannerTone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
    setObjectName(QStringLiteral("ai-banner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void AiBanner::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    updateGeometry();
    update();
}

void AiBanner::setPhone(bool phone) {
    phone_ = phone;
    updateGeometry();
    update();
}

namespace {
constexpr int kDockBadge = 40;
ui::TextStyle dockNoticeStyle() {
    return ui::TextStyle::of(13.5, 400, 1.45);
}
}  // namespace

int AiBanner::heightForWidth(int width) const {
    if (phone_) {
        const qreal text =
            ui::measureText(text_, dockNoticeStyle(), width - 12 - kDockBadge - 12 - 12).height();
        return std::max(kDockBadge, int(std::ceil(text))) + 12 + 1;
    }
    return int(std::ceil(
               ui::measureText(text_, ui::TextStyle::of(13, 400, 1.4), width - 12 - 18 - 10 - 12).height())) +
           20;
}

QSize AiBanner::sizeHint() const {
    return {300, heightForWidth(std::max(300, width()))};
}

void AiBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    // The theme's danger colour, or its amber away and warning colour for a limit.
    const QColor tone = tone_ == AiBannerTone::danger ? t.danger : t.afk;
    if (phone_) {
        const int body = height() - 1;
        const QRectF badge(12, (body - kDockBadge) / 2.0, kDockBadge, kDockBadge);
        QPainterPath disc;
        disc.addEllipse(badge);
        p.fillPath(disc, ui::tint(tone, 0.16));
        ui::paintAppIcon(p, badge, ui::AppIconName::warningCircle, 19, tone);
        const qreal textH =
            ui::measureText(text_, dockNoticeStyle(), width() - 12 - kDockBadge - 24).height();
        ui::paintText(p,
                      QRectF(badge.right() + 12, (body - textH) / 2.0, width() - badge.right() - 24, textH),
                      text_, dockNoticeStyle(), t.text);
        p.fillRect(QRect(0, body, width(), 1), t.divider);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, ui::tint(tone, 0.12));
    p.setPen(QPen(ui::tint(tone, 0.4), 1));
    p.drawPath(path);
    ui::paintAppIcon(p, QRectF(12, 0, 18, height()), ui::AppIconName::warningCircle, 18, tone);
    ui::paintText(p, QRectF(40, 10, width() - 52, height() - 20), text_, ui::TextStyle::of(13, 400, 1.4),
                  t.text);
}

AiChatScreen::AiChatScreen(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("ai-chat-screen"));
    sharedTimer_.setSingleShot(true);
    sharedTimer_.setInterval(1600);
    connect(&sharedTimer_, &QTimer::timeout, this, [this] {
        sharedMessageId_.reset();
        remakeAll();
    });
    shareFailedTimer_.setSingleShot(true);
    shareFailedTimer_.setInterval(4000);
    connect(&shareFailedTimer_, &QTimer::timeout, this, [this] {
        shareFailed_ = false;
        markDirty();
    });
    // One tick a second serves the live thoughts' seconds.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] { tick(); });
    // The stream cursor's pulse.
    pulse_.setInterval(50);
    connect(&pulse_, &QTimer::timeout, this, [this] {
        if (list_ && shown_.streamingMessageId)
            list_->repaintItems({AiThreadSource::keyOf(*shown_.streamingMessageId)});
    });
    bindWhenPlaced();
}

AiChatScreen::~AiChatScreen() {
    storeSub_.close();
    // The list goes before the source it draws from.
    delete list_;
    list_ = nullptr;
}

void AiChatScreen::bind() {
    phone_ = platform::isMobileShell(this);
    controller_ = &container().read(aiControllerProvider.notifier());
    build();
    watch(aiControllerProvider);
    watch(agentRunControllerProvider);
    watch(aiConsentControllerProvider);
    watch(i18n::translatorProvider);
    storeSub_ = const_cast<AiMessageStore&>(controller_->messageStore())
                    .subscribe([this](const state::KeyedChanges<QString>& c) { onStore(c); });
    // A screen made over a chat that is already open shows its rows, newest end first.
    fillFromStore();
    list_->reload();
    jumpToBottom();
    QPointer<AiChatScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->controller_) {
            const state::Owner owner(self->controller_->aliveToken());
            state::spawnFor(owner)(self->controller_->ensureLoaded(), QStringLiteral("ai ensureLoaded"));
        }
    });
    refresh();
}

void AiChatScreen::build() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (phone_) {
        buildPhoneHeader(column);
    } else {
        auto* head = new QWidget;
        auto* row = new QHBoxLayout(head);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(0);
        titles->addStretch();
        title_ = new ui::TextBox({}, ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::text));
        title_->setObjectName(QStringLiteral("ai-chat-title"));
        titles->addWidget(title_);
        modelLine_ = new ui::ChromeButton;
        modelLine_->setObjectName(QStringLiteral("ai-model-line"));
        modelLine_->setRadius(6);
        auto* line = modelLine_->contentLayout();
        line->setContentsMargins(0, 0, 4, 0);
        line->setSpacing(4);
        auto* kicker = new ui::TextBox(tr.t("aiChat.modelKicker") + QStringLiteral(": "),
                                       ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
        line->addWidget(kicker);
        modelLabel_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n200));
        modelLabel_->setObjectName(QStringLiteral("ai-model-label"));
        line->addWidget(modelLabel_);
        addModelTail(line);
        QPointer<AiChatScreen> self(this);
        modelLine_->setOnTap([self] {
            if (self) self->openModelMenu(screenRectOf(self->modelLine_));
        });
        auto* modelRow = new QHBoxLayout;
        modelRow->addWidget(modelLine_);
        modelRow->addStretch();
        titles->addLayout(modelRow);
        titles->addStretch();
        row->addLayout(titles, 1);
        chatMenu_ = iconButton(QStringLiteral("ai-chat-menu-button"), ui::AppIconName::dotsThree, 36, 20,
                               tr.t("aiChat.chatMenu"));
        chatMenu_->setOnTap([self] {
            if (!self) return;
            const AiState s = self->read(aiControllerProvider);
            if (!s.activeChat()) return;
            self->chatMenu_->setForcePressed(true);
            auto run = [](QPointer<AiChatScreen> me, contracts::AiChatPayload chat,
                          QRect at) -> QCoro::Task<> {
                auto menu = showAiChatMenu(me, QRectF(at), chat);
                co_await std::move(menu);
                if (me && me->chatMenu_) me->chatMenu_->setForcePressed(false);
            };
            const state::Owner owner(self.data());
            state::spawnFor(owner)(run(self, *s.activeChat(), screenRectOf(self->chatMenu_)),
                                   QStringLiteral("ai chat menu"));
        });
        row->addWidget(chatMenu_, 0, Qt::AlignVCenter);
        auto* bar = new ui::CenterHeaderBar(head, QMargins(16, 0, 12, 0), kHeader);
        bar->setObjectName(QStringLiteral("ai-chat-header"));
        column->addWidget(bar);
    }

    auto* middle = new QWidget;
    body_ = new QStackedLayout(middle);
    noteBox_ = new QWidget;
    auto* noteColumn = new QVBoxLayout(noteBox_);
    noteColumn->addStretch();
    emptyTitle_ = new ui::TextBox(tr.t("aiChat.emptyTitle"),
                                  ui::TextStyle::of(15, 500).aligned(Qt::AlignHCenter).ink(ui::Ink::text));
    emptyTitle_->setObjectName(QStringLiteral("ai-empty-title"));
    emptyTitle_->setVisible(phone_);
    noteColumn->addWidget(emptyTitle_);
    note_ = new ui::TextBox({}, ui::TextStyle::of(13).aligned(Qt::AlignHCenter).ink(ui::Ink::n400));
    note_->setObjectName(QStringLiteral("ai-empty-note"));
    noteColumn->addWidget(note_);
    noteColumn->addStretch();
    body_->addWidget(noteBox_);

    auto* threadBox = new QWidget;
    auto* threadColumn = new QVBoxLayout(threadBox);
    threadColumn->setContentsMargins(phone_ ? 10 : 20, 0, phone_ ? 10 : 20, 0);
    threadColumn->setSpacing(0);
    QPointer<AiChatScreen> self(this);
    AiRowActions actions;
    actions.copy = [self](const QString& id) {
        if (!self) return;
        const AiMessageRow* row = self->controller_->messageStore().find(id);
        if (row) QGuiApplication::clipboard()->setText(stripThink(row->message.content));
    };
    actions.regenerate = [self](const QString& id) {
        if (self) self->regenerate(id);
    };
    actions.share = [self](const QString& id, QRect at) {
        if (self) self->share(id, at);
    };
    actions.report = [self](const QString& id) {
        if (self) self->reportAnswer(id);
    };
    actions.toggleThought = [self](const QString& id) {
        if (!self) return;
        const AiRowModel row = self->rowOf(id);
        const AiAnswerShape shape = aiAnswerShape(row, self->read(i18n::translatorProvider));
        self->thoughtOpen_[id] = !shape.plaqueOpen;
        state::KeyedChanges<QString> c;
        c.updated.push_back({AiThreadSource::keyOf(id), state::kAllChanges});
        self->list_->apply(c);
    };
    actions.link = [self](const QString& url) {
        if (self) self->handleLink(url);
    };
    actions.linkMenu = [self](const QString& url, QPoint at) {
        if (self) markdown::showLinkContextMenu(self, QPointF(at), url);
    };
    list_ = new AiThreadList(std::move(actions), threadBox);
    source_ = std::make_unique<AiThreadSource>(
        [self](const QString& id) { return self ? self->rowOf(id) : AiRowModel{}; },
        [self] { return self ? self->read(i18n::translatorProvider) : i18n::Translator(); });
    source_->setTokens([self]() -> const ui::Tokens& { return ui::tokensOf(self ? self.data() : nullptr); });
    list_->setSource(source_.get());
    threadColumn->addWidget(list_, 1);
    body_->addWidget(threadBox);
    column->addWidget(middle, 1);

    composer_ = new AiComposer(this);
    if (phone_) composer_->setPhone(true);
    banner_ = new AiBanner(AiBannerTone::danger);
    banner_->setPhone(phone_);
    banner_->hide();
    composer_->notices()->addWidget(banner_);
    consentHint_ = new AiConsentNeeded(
        [self] {
            if (self) self->grantConsentAndSend();
        },
        this);
    consentHint_->hide();
    composer_->notices()->addWidget(consentHint_);
    composer_->setOnImage([self] {
        if (self) self->sendImage();
    });
    composer_->setOnStop([self] {
        if (self) self->stop();
    });
    connect(composer_->field(), &QPlainTextEdit::textChanged, this, [self] {
        if (self) self->markDirty();
    });
    column->addWidget(composer_);
}

void AiChatScreen::addModelTail(QHBoxLayout* line) {
    // The model's tag (filled in when the model is known) and the caret.
    modelBadgeSlot_ = new QWidget;
    auto* badgeBox = new QHBoxLayout(modelBadgeSlot_);
    badgeBox->setContentsMargins(0, 0, 0, 0);
    line->addWidget(modelBadgeSlot_);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretDown, 12);
    caret->setFixedSize(12, 12);
    caret->setInk(ui::Ink::n400);
    line->addWidget(caret);
}

void AiChatScreen::buildPhoneHeader(QVBoxLayout* column) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* head = new QWidget;
    head->setObjectName(QStringLiteral("ai-phone-header"));
    head->setFixedHeight(kPhoneHeader);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(8);
    auto* title =
        new ui::TextBox(tr.t("mobile.tab.ai"), ui::TextStyle::of(22, 500).lines(1).ink(ui::Ink::text));
    title->setObjectName(QStringLiteral("ai-phone-title"));
    title->setMaximumWidth(140);
    row->addWidget(title, 0, Qt::AlignVCenter);
    phoneModel_ = new ui::ChromeButton;
    phoneModel_->setObjectName(QStringLiteral("ai-phone-model"));
    phoneModel_->setRadius(8);
    phoneModel_->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
    phoneModel_->setMinimumHeight(30);
    auto* line = phoneModel_->contentLayout();
    line->setContentsMargins(8, 0, 6, 0);
    line->setSpacing(4);
    phoneModelLabel_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n200));
    phoneModelLabel_->setObjectName(QStringLiteral("ai-phone-model-label"));
    line->addWidget(phoneModelLabel_, 1, Qt::AlignVCenter);
    addModelTail(line);
    QPointer<AiChatScreen> self(this);
    phoneModel_->setOnTap([self] {
        if (self) self->openModelMenu(screenRectOf(self->phoneModel_));
    });
    row->addWidget(phoneModel_, 0, Qt::AlignVCenter);
    row->addStretch();
    auto* history = iconButton(QStringLiteral("ai-history"), ui::AppIconName::clockCounterClockwise, 44, 22,
                               tr.t("aiChat.history"));
    history->setOnTap([self] {
        if (self) self->openChatsSheet();
    });
    row->addWidget(history);
    auto* fresh = iconButton(QStringLiteral("ai-phone-new-chat"), ui::AppIconName::notePencil, 44, 22,
                             tr.t("aiChat.newChat"));
    fresh->setOnTap([self] {
        if (!self) return;
        startNewAiChat(self, self->controller_);
    });
    row->addWidget(fresh);
    column->addWidget(head);
}

bool AiChatScreen::agentBusyHere() const {
    const AgentRunState& run = read(agentRunControllerProvider);
    return run.running && run.scope == u"ai-chat";
}

bool AiChatScreen::agentWaitingHere() const {
    const AgentRunState& run = read(agentRunControllerProvider);
    return run.pendingIndex.has_value() && run.scope == u"ai-chat";
}

QString AiChatScreen::promptText() const {
    return composer_->field()->toPlainText();
}

AiRowModel AiChatScreen::rowOf(const QString& messageId) const {
    AiRowModel row;
    if (!controller_) return row;
    const AiMessageRow* stored = controller_->messageStore().find(messageId);
    if (!stored) return row;
    const AiState& s = read(aiControllerProvider);
    row.message = stored->message;
    row.streaming = s.streamingMessageId == messageId;
    row.compact = phone_;
    const contracts::AiChatPayload* chat = s.activeChat();
    row.modelLabel = aiModelLabel(
        s, row.message.model ? row.message.model : (chat ? std::optional(chat->model) : std::nullopt));
    if (auto it = s.thinkSeconds.find(messageId); it != s.thinkSeconds.end()) row.thinkSeconds = it->second;
    if (auto it = s.thinkStartedAt.find(messageId); it != s.thinkStartedAt.end())
        row.thinkStartedAt = it->second;
    if (auto it = thoughtOpen_.find(messageId); it != thoughtOpen_.end()) row.thoughtChoice = it->second;
    row.shared = sharedMessageId_ == messageId;
    if (phone_ && list_) row.bubbleMaxWidth = aiBubbleWidth(list_->viewport()->width());
    return row;
}

void AiChatScreen::onStore(const state::KeyedChanges<QString>& changes) {
    if (!list_) return;
    const bool follow = read(aiControllerProvider).streamingMessageId.has_value();
    state::KeyedChanges<QString> mapped;
    mapped.reset = changes.reset;
    for (const auto& k : changes.inserted) mapped.inserted.push_back(AiThreadSource::keyOf(k));
    for (const auto& k : changes.removed) {
        mapped.removed.push_back(AiThreadSource::keyOf(k));
        source_->forget(k);
    }
    for (const auto& [k, f] : changes.updated) mapped.updated.push_back({AiThreadSource::keyOf(k), f});
    for (const auto& k : changes.moved) mapped.moved.push_back(AiThreadSource::keyOf(k));
    fillFromStore();
    if (mapped.reset) {
        // A chat opened: its newest end is shown.
        list_->reload();
        list_->scrollToBottom();
    } else {
        list_->apply(mapped, follow);
    }
    markDirty();
}

void AiChatScreen::fillFromStore() {
    std::vector<QString> ids;
    for (const auto& m : controller_->messages()) ids.push_back(m.id);
    source_->setIds(std::move(ids));
}

void AiChatScreen::syncStepsRow() {
    const AgentRunState& run = read(agentRunControllerProvider);
    const bool on = run.scope == u"ai-chat" && (run.running || run.pendingIndex.has_value());
    if (!source_ || !source_->setStepsShown(on)) return;
    state::KeyedChanges<QString> c;
    (on ? c.inserted : c.removed).push_back(AiThreadSource::stepsKey());
    list_->apply(c, on && list_->atBottom());
}

void AiChatScreen::remakeAll() {
    if (!list_) return;
    state::KeyedChanges<QString> c;
    for (const QString& key : list_->madeKeys())
        if (key != AiThreadSource::stepsKey()) c.updated.push_back({key, state::kAllChanges});
    if (!c.updated.empty()) list_->apply(c, shown_.streamingMessageId.has_value());
}

void AiChatScreen::tick() {
    if (!list_) return;
    const AiState& s = read(aiControllerProvider);
    state::KeyedChanges<QString> c;
    for (const auto& [id, at] : s.thinkStartedAt)
        if (source_->indexOf(AiThreadSource::keyOf(id)))
            c.updated.push_back({AiThreadSource::keyOf(id), state::kAllChanges});
    if (!c.updated.empty()) list_->apply(c, s.streamingMessageId.has_value());
}

void AiChatScreen::refresh() {
    if (!bound()) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const AiState s = read(aiControllerProvider);
    const AiConsentState& consent = read(aiConsentControllerProvider);
    const bool consentHint = consent.declined && !consent.consentAt;
    const bool busy = agentBusyHere() || s.streamingMessageId.has_value();
    const std::optional<QString> current = aiPickerModelId(s, pickedModelId_);
    const contracts::AiModelPayload* model = nullptr;
    for (const auto& m : s.models)
        if (current && m.id == *current) model = &m;

    // The header.
    if (title_) title_->setText(aiChatTitle(s, tr));
    if (modelLine_) modelLine_->setVisible(model != nullptr);
    if (modelLabel_ && model) modelLabel_->setText(model->label);
    if (phoneModel_) {
        phoneModel_->setVisible(model != nullptr);
        if (model)
            phoneModelLabel_->setText(
                tr.t("aiChat.modelButton", {{"agent", QStringLiteral("pim")}, {"model", model->label}}));
    }
    if (modelBadgeSlot_) {
        const std::optional<QString> tag = model ? aiModelTag(*model, tr) : std::nullopt;
        auto* old = modelBadgeSlot_->findChild<AiModelBadge*>();
        if (!tag) {
            delete old;
        } else if (!old || old->text() != *tag) {
            delete old;
            modelBadgeSlot_->layout()->addWidget(new AiModelBadge(*tag, true));
        }
        modelBadgeSlot_->setVisible(tag.has_value());
    }
    if (chatMenu_) chatMenu_->setVisible(s.activeChatId.has_value());

    // The thread or its note.
    const bool noModels = s.loaded && s.models.empty();
    const bool empty = controller_->messageStore().empty();
    if (noModels || empty) {
        note_->setText(tr.t(noModels ? "aiChat.noModels" : "aiChat.emptyNote"));
        emptyTitle_->setVisible(phone_ && !noModels);
        body_->setCurrentWidget(noteBox_);
    } else {
        body_->setCurrentIndex(1);
    }

    // The rows follow the state they show.
    const bool rowsChanged = !shownOnce_ || s.streamingMessageId != shown_.streamingMessageId ||
                             s.thinkSeconds != shown_.thinkSeconds ||
                             s.thinkStartedAt != shown_.thinkStartedAt || s.models != shown_.models ||
                             s.activeChatId != shown_.activeChatId;
    const bool wasStreaming = shown_.streamingMessageId.has_value();
    shown_ = s;
    shownOnce_ = true;
    if (rowsChanged) remakeAll();
    syncStepsRow();
    if (s.streamingMessageId && !wasStreaming) jumpToBottom();
    if (s.thinkStartedAt.empty())
        tick_.stop();
    else if (!tick_.isActive())
        tick_.start();
    if (s.streamingMessageId) {
        if (!pulse_.isActive()) pulse_.start();
    } else {
        pulse_.stop();
    }

    // The composer and its notices.
    const char* errorKey = aiErrorKey(shareFailed_, s.lastError);
    banner_->setVisible(errorKey != nullptr);
    if (errorKey) banner_->setText(tr.t(errorKey));
    consentHint_->setVisible(consentHint);
    const bool imagesOn =
        std::any_of(s.models.begin(), s.models.end(), [](const auto& m) { return m.imageGen; });
    composer_->setImagesOn(imagesOn);
    QPointer<AiChatScreen> self(this);
    const auto sendAction = [self] {
        if (self) self->send();
    };
    if (phone_) {
        const bool showStop = s.streamingMessageId.has_value() || (agentBusyHere() && !agentWaitingHere());
        const bool sendEnabled = !promptText().trimmed().isEmpty() && !agentBusyHere() && !consentHint;
        composer_->setBusy(showStop);
        composer_->setImageEnabled(!s.streamingMessageId.has_value());
        composer_->setOnSend(sendEnabled ? std::function<void()>(sendAction) : std::function<void()>());
    } else {
        composer_->setBusy(busy);
        composer_->setImageEnabled(!busy);
        composer_->setOnSend(consentHint ? std::function<void()>() : std::function<void()>(sendAction));
    }
}

void AiChatScreen::jumpToBottom() {
    QPointer<AiChatScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->list_) self->list_->scrollToBottom();
    });
}

void AiChatScreen::giveBack(const QString& text) {
    if (!composer_ || !promptText().isEmpty()) return;
    composer_->field()->setPlainText(text);
    QTextCursor cursor = composer_->field()->textCursor();
    cursor.movePosition(QTextCursor::End);
    composer_->field()->setTextCursor(cursor);
}

void AiChatScreen::reportSendError(const QString& errorText) {
    shareFailed_ = false;
    controller_->reportLocalError(aiSendErrorCode(errorText));
    markDirty();
}

QCoro::Task<> AiChatScreen::ask(QPointer<AiChatScreen> me, AiController* c, QString text,
                                std::optional<QString> model, bool tools, bool fromPrompt) {
    // The question belongs to the controller, which streams the answer whether or not the screen stays.
    const state::Owner owner(c->aliveToken());
    try {
        if (tools) {
            auto asking = state::owned(owner, c->sendAgent(text, model));
            co_await asking;
        } else {
            auto asking = state::owned(owner, c->send(text, model));
            co_await asking;
        }
        if (me) me->jumpToBottom();
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString error = state::errorText(std::current_exception());
        if (!me) co_return;
        if (fromPrompt) me->giveBack(text);
        me->reportSendError(error);
    }
}

void AiChatScreen::send() {
    const QString text = promptText().trimmed();
    if (text.isEmpty()) return;
    // A question already being answered here takes no second one; the prompt stays and the banner
    // says it was not sent, as a second agent question is told.
    const AiState& s = read(aiControllerProvider);
    if (s.streamingMessageId || agentBusyHere()) {
        controller_->reportLocalError(QStringLiteral("busy"));
        return;
    }
    QPointer<AiChatScreen> self(this);
    if (deferForAiConsent(this, [self] {
            if (self) self->send();
        }))
        return;
    composer_->field()->clear();
    composer_->field()->setFocus(Qt::OtherFocusReason);
    const std::optional<QString> model = aiPickerModelId(s, pickedModelId_);
    const bool tools = controller_->modelSupportsTools(model);
    if (tools) jumpToBottom();
    state::spawnFor(controller_->aliveToken())(ask(self, controller_, text, model, tools, true),
                                               QStringLiteral("ai send"));
}

void AiChatScreen::sendImage() {
    const QString text = promptText().trimmed();
    if (text.isEmpty()) return;
    QPointer<AiChatScreen> self(this);
    if (deferForAiConsent(this, [self] {
            if (self) self->sendImage();
        }))
        return;
    composer_->field()->clear();
    composer_->field()->setFocus(Qt::OtherFocusReason);
    auto run = [](QPointer<AiChatScreen> me, AiController* c, QString text) -> QCoro::Task<> {
        try {
            auto asking = c->sendImage(text);
            co_await std::move(asking);
            if (me) me->jumpToBottom();
        } catch (...) {
            const QString error = state::errorText(std::current_exception());
            if (!me) co_return;
            me->giveBack(text);
            if (error.contains(u"Daily image limit reached")) {
                me->shareFailed_ = false;
                me->controller_->reportLocalError(QStringLiteral("imageLimit"));
                me->markDirty();
            } else {
                me->reportSendError(error);
            }
        }
    };
    state::spawnFor(controller_->aliveToken())(run(self, controller_, text), QStringLiteral("ai image"));
}

void AiChatScreen::grantConsentAndSend() {
    if (grantingConsent_) return;
    grantingConsent_ = true;
    auto run = [](QPointer<AiChatScreen> me, AiConsentController* consent) -> QCoro::Task<> {
        try {
            auto granting = consent->grant();
            co_await std::move(granting);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            log().warning(QStringLiteral("ai.consent.grant.failed: ") +
                          state::errorText(std::current_exception()));
            if (me) me->grantingConsent_ = false;
            co_return;
        }
        if (!me) co_return;
        me->grantingConsent_ = false;
        me->send();
    };
    state::spawnFor(this)(
        run(QPointer<AiChatScreen>(this), &container().read(aiConsentControllerProvider.notifier())),
        QStringLiteral("ai consent grant"));
}

void AiChatScreen::stop() {
    if (agentBusyHere()) {
        container().read(agentRunControllerProvider.notifier()).cancel();
        return;
    }
    state::spawnFor(controller_->aliveToken())(controller_->stopStreaming(), QStringLiteral("ai stop"));
}

void AiChatScreen::regenerate(const QString& answerId) {
    QPointer<AiChatScreen> self(this);
    if (deferForAiConsent(this, [self, answerId] {
            if (self) self->regenerate(answerId);
        }))
        return;
    const std::optional<QString> question = aiQuestionOf(controller_->messages(), answerId);
    if (!question) return;
    const AiState& s = read(aiControllerProvider);
    if (s.streamingMessageId || agentBusyHere()) return;
    const std::optional<QString> model = aiPickerModelId(s, pickedModelId_);
    const bool tools = controller_->modelSupportsTools(model);
    state::spawnFor(controller_->aliveToken())(ask(self, controller_, *question, model, tools, false),
                                               QStringLiteral("ai regenerate"));
}

void AiChatScreen::share(const QString& answerId, QRect anchor) {
    const AiMessageRow* row = controller_->messageStore().find(answerId);
    if (!row) return;
    auto run = [](QPointer<AiChatScreen> me, QString id, QString text, QRect at) -> QCoro::Task<> {
        auto menu = showAiShareMenu(me, QRectF(at), text);
        const std::optional<bool> sent = co_await std::move(menu);
        if (!me || !sent) co_return;
        if (*sent) {
            me->sharedTimer_.stop();
            me->sharedMessageId_ = id;
            me->sharedTimer_.start();
            me->remakeAll();
        } else {
            me->shareFailedTimer_.stop();
            me->shareFailed_ = true;
            me->shareFailedTimer_.start();
            me->markDirty();
        }
    };
    state::spawnFor(this)(
        run(QPointer<AiChatScreen>(this), answerId, stripThink(row->message.content).trimmed(), anchor),
        QStringLiteral("ai share"));
}

void AiChatScreen::reportAnswer(const QString& answerId) {
    const AiMessageRow* row = controller_->messageStore().find(answerId);
    if (!row) return;
    state::spawnFor(this)(
        showAiAnswerReport(this, row->message, aiQuestionOf(controller_->messages(), answerId)),
        QStringLiteral("ai report"));
}

void AiChatScreen::handleLink(const QString& url) {
    // Links of answers open as the rows' links do: the service's own at once (a path resolved against the
    // service's address), web and mail addresses after asking, anything else never.
    state::spawnFor(this)(chat::openRowAddress(this, read(i18n::translatorProvider), url, {}),
                          QStringLiteral("ai link"));
}

void AiChatScreen::pickModel(const QString& id) {
    pickedModelId_ = id;
    markDirty();
}

void AiChatScreen::openModelMenu(QRect anchor) {
    const AiState s = read(aiControllerProvider);
    QPointer<AiChatScreen> self(this);
    auto pick = [self](QString id) {
        if (self) self->pickModel(id);
    };
    if (phone_)
        state::spawnFor(this)(
            showAiPhoneModelMenu(this, QRectF(anchor), pick, aiPickerModelId(s, pickedModelId_)),
            QStringLiteral("ai model menu"));
    else
        state::spawnFor(this)(showAiModelMenu(this, QRectF(anchor), pick, aiPickerModelId(s, pickedModelId_)),
                              QStringLiteral("ai model menu"));
}

namespace {

// A part of the phone chats sheet that is made again from the AI state it shows while the sheet is open:
// a column emptied and filled by `fill` whenever what it shows changed. Subclasses bind when placed.
class AiSheetPart : public ui::Screen {
public:
    AiSheetPart(const QString& key, int spacing) {
        setObjectName(key);
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(spacing);
    }

protected:
    void bind() override {
        watch(i18n::translatorProvider);
        refresh();
    }
    void refresh() override {
        if (!bound()) return;
        const AiState s = watch(aiControllerProvider);
        if (built_ && same(s)) return;
        built_ = true;
        while (QLayoutItem* item = column_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        fill(s, read(i18n::translatorProvider));
    }
    // Whether the state shows as what was filled last; `fill` keeps what it showed.
    virtual bool same(const AiState& s) const = 0;
    virtual void fill(const AiState& s, const i18n::Translator& tr) = 0;
    QVBoxLayout* column_;

private:
    bool built_ = false;
};

// The head of the phone chats sheet: the emblem, the title and the day's use with its bar; it follows the
// usage while the sheet is open.
class AiChatsSheetHead : public AiSheetPart {
public:
    AiChatsSheetHead() : AiSheetPart(QStringLiteral("ai-chats-sheet-head"), 8) { bindWhenPlaced(); }

protected:
    bool same(const AiState& s) const override { return s.usage == shown_; }
    void fill(const AiState& s, const i18n::Translator& tr) override {
        shown_ = s.usage;
        QString subtitle;
        if (s.usage) subtitle = aiUsageLabel(*s.usage, tr) + QStringLiteral(" ") + tr.t("aiChat.perDay");
        column_->addWidget(new ui::PhoneSheetHeader(new AiChatDisc, tr.t("aiChat.sheetTitle"), subtitle));
        // The day's use against its limit, when there is one.
        if (aiUsageFraction(s.usage)) {
            auto* bar = new AiUsageBar;
            bar->setObjectName(QStringLiteral("ai-sheet-usage-bar"));
            bar->setRounded();
            bar->setUsage(s.usage);
            column_->addWidget(bar);
        }
    }

private:
    std::optional<contracts::AiUsagePayload> shown_;
};

// A chat of the phone's sheet as assistive technology sees it: a list item, selected when it is the open
// chat, whose extra action opens the chat's menu.
class SheetChatAccessible final : public QAccessibleWidget {
public:
    SheetChatAccessible(QWidget* row, bool active, QString menuLabel, std::function<void()> openMenu)
        : QAccessibleWidget(row, QAccessible::ListItem),
          active_(active),
          menuLabel_(std::move(menuLabel)),
          openMenu_(std::move(openMenu)) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = active_;
        return s;
    }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << menuLabel_; }
    void doAction(const QString& name) override {
        if (name == menuLabel_) {
            if (openMenu_) openMenu_();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    bool active_;
    QString menuLabel_;
    std::function<void()> openMenu_;
};

// The chats of the phone sheet, one row a chat, the open one checked; new chats, changed titles and another
// open chat show while the sheet is open. A tap closes the sheet and opens the chat; a long press or a
// secondary click opens the chat's menu.
class AiChatsSheetList : public AiSheetPart {
public:
    AiChatsSheetList(ui::Layer* sheet, QPointer<AiChatScreen> screen)
        : AiSheetPart(QStringLiteral("ai-chats-sheet-list"), 0), sheet_(sheet), screen_(std::move(screen)) {
        bindWhenPlaced();
    }

protected:
    bool same(const AiState& s) const override { return s.chats == chats_ && s.activeChatId == active_; }
    void fill(const AiState& s, const i18n::Translator& tr) override {
        chats_ = s.chats;
        active_ = s.activeChatId;
        for (const auto& chat : s.chats) column_->addWidget(row(chat, s.activeChatId == chat.id, tr));
    }

private:
    QWidget* row(const contracts::AiChatPayload& chat, bool active, const i18n::Translator& tr) {
        const QString title = chat.title.isEmpty() ? tr.t("aiChat.untitled") : chat.title;
        auto* row = new ui::ChromeButton;
        row->setObjectName(QStringLiteral("ai-sheet-chat-") + chat.id);
        row->setMinimumHeight(52);
        auto* line = row->contentLayout();
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(8);
        auto* name = new ui::TextBox(
            title, ui::TextStyle::of(15).lines(1).ink(active ? ui::Ink::text : ui::Ink::n400));
        name->setObjectName(QStringLiteral("ai-sheet-chat-title-") + chat.id);
        line->addWidget(name, 0, Qt::AlignVCenter);
        if (active) {
            auto* check = new ui::AppIcon(ui::AppIconName::check, 16);
            check->setObjectName(QStringLiteral("ai-sheet-chat-check"));
            check->setFixedSize(16, 16);
            check->setInk(ui::Ink::accent);
            line->addWidget(check, 0, Qt::AlignVCenter);
        }
        line->addStretch(1);
        QPointer<ui::Layer> sheet(sheet_);
        QPointer<AiChatScreen> screen = screen_;
        AiController* controller = &container().read(aiControllerProvider.notifier());
        row->setOnTap([sheet, screen, controller, id = chat.id] {
            if (sheet) sheet->close();
            if (screen) openAiChat(screen, controller, id);
        });
        const auto menu = [screen, chat, row] {
            if (screen) {
                const state::Owner owner(screen.data());
                state::spawnFor(owner)(showAiPhoneChatMenu(screen, QRectF(screenRectOf(row)), chat),
                                       QStringLiteral("ai chat menu"));
            }
        };
        row->setOnSecondaryTap([menu](QPoint) { menu(); });
        new ui::ContextPress(row, [menu](QPointF) { menu(); });
        row->setAccessibleName(title);
        if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(row))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        QAccessible::registerAccessibleInterface(
            new SheetChatAccessible(row, active, tr.t("aiChat.chatMenu"), menu));
        return row;
    }

    ui::Layer* sheet_;
    QPointer<AiChatScreen> screen_;
    std::vector<contracts::AiChatPayload> chats_;
    std::optional<QString> active_;
};

}  // namespace

void AiChatScreen::openChatsSheet() {
    QPointer<AiChatScreen> self(this);
    ui::PhoneSheetOptions options;
    options.head = [](ui::Layer&) -> QWidget* { return new AiChatsSheetHead; };
    ui::PhoneSheetPart body = [self](ui::Layer& sheet) -> QWidget* {
        return new AiChatsSheetList(&sheet, self);
    };
    ui::openPhoneSheet(this, body, QStringLiteral("ai-chats-sheet"), options);
}

}  // namespace talemo::ai
