#include "features/safes/screens/safes_screens.h"

#include "core/platform/window_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safes_controller.h"
#include "features/safes/screens/dm_call_return_row.h"
#include "features/safes/screens/safe_forms.h"
#include "features/safes/screens/safe_menu.h"
#include "features/safes/screens/safe_widgets.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"

namespace talemo::safes {

using contracts::DmPayload;

namespace {

QLabel* textLabel(const QString& text, qreal size, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(size * 0.75);  // sizes are logical pixels, as in the kit's text
    label->setFont(font);
    return label;
}

// A wrapping text at most `cap` pixels wide: as wide as its one line when that is narrower, and never wider
// than the room it is given.
class CappedText final : public QLabel {
public:
    CappedText(const QString& text, qreal size, qreal cap) : cap_(cap) {
        setText(text);
        QFont f = font();
        f.setPointSizeF(size * 0.75);  // sizes are logical pixels, as in the kit's text
        setFont(f);
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        const int line = fontMetrics().horizontalAdvance(text()) + 1;
        const int width = std::min(line, static_cast<int>(std::floor(cap_)));
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        const int width = std::min(sizeHint().width(), 80);
        return {width, heightForWidth(width)};
    }

private:
    qreal cap_;
};

void setInk(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

ui::ChromeButton* headerButton(const QString& key, ui::AppIconName icon, QWidget* parent) {
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    button->setRadius(8);
    button->setFixedSize(36, 36);
    auto* glyph = new ui::AppIcon(icon, 20, std::nullopt, button);
    glyph->setFixedSize(20, 20);
    button->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    button->setOnState([button, glyph](const ui::ChromeState& s) {
        const ui::Tokens& t = ui::tokensOf(button);
        glyph->setColor(s.active || (s.enabled && (s.hovered || s.pressed)) ? t.text : t.step(400));
    });
    return button;
}

// The locked safe: the lock circle, what to do and the unlock form, centred over the hatched ground.
QWidget* makeLockedBody(const DmPayload& safe, const i18n::Translator& tr, QWidget* parent) {
    auto* hatch = new SafeHatch(0.03, parent);
    auto* stack = new QVBoxLayout(hatch);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(hatch);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hatch shows through the scroll area and its page. No style sheet: one here would style every
    // field inside it too (the unlock field would lose the scheme's colours and draw a white box).
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    scroll->setPalette(clear);
    scroll->viewport()->setPalette(clear);
    stack->addWidget(scroll);
    // In the scroll area from the start: the unlock form finds its translator through its parents.
    auto* page = new QWidget;
    scroll->setWidget(page);
    // The scroll area makes its page fill its ground, which would mark the page opaque: nothing under it
    // is then painted, and whatever the window showed before stays on screen behind the lock.
    page->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(32, 0, 32, 60);
    outer->addStretch(1);
    auto* column = new QWidget(page);
    column->setObjectName(QStringLiteral("safe-locked"));
    auto* c = new QVBoxLayout(column);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    c->addWidget(new SafeLockCircle(104, 44, 0.6), 0, Qt::AlignHCenter);
    c->addSpacing(20);
    auto* title = textLabel(tr.t("safe.locked.title"), 22);
    title->setObjectName(QStringLiteral("safe-locked-title"));
    QFont font = title->font();
    font.setWeight(QFont::Medium);
    title->setFont(font);
    title->setAlignment(Qt::AlignHCenter);
    setInk(title, ui::tokensOf(parent).text);
    c->addWidget(title, 0, Qt::AlignHCenter);
    c->addSpacing(14);
    auto* body = new CappedText(tr.t("safe.locked.body"), 14, 343.2);
    body->setObjectName(QStringLiteral("safe-locked-body"));
    body->setAlignment(Qt::AlignHCenter);
    setInk(body, ui::tokensOf(parent).step(300));
    c->addWidget(body, 0, Qt::AlignHCenter);
    c->addSpacing(24);
    auto* form = new SafeUnlockForm(safe, platform::isMobileShell(parent), column);
    form->setProperty("formKey", QStringLiteral("safe-unlock:") + safe.conversationId);
    c->addWidget(form, 0, Qt::AlignHCenter);
    c->addSpacing(14);
    auto* forgot = textLabel(tr.t("safe.locked.forgot"), 12.5);
    forgot->setObjectName(QStringLiteral("safe-locked-forgot"));
    forgot->setAlignment(Qt::AlignHCenter);
    setInk(forgot, ui::tokensOf(parent).step(400));
    c->addWidget(forgot, 0, Qt::AlignHCenter);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return hatch;
}

}  // namespace

// ---- the header

SafeCenterHeader::SafeCenterHeader(QString conversationId, QWidget* parent)
    : QWidget(parent), id_(std::move(conversationId)) {
    setObjectName(QStringLiteral("safe-header"));
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(10);
    disc_ = new SafeDisc(SafeDiscKind::locked, 38, 17, this);
    row->addWidget(disc_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    title_ = textLabel(QString(), 15, this);
    title_->setObjectName(QStringLiteral("dm-top-bar-title"));
    QFont font = title_->font();
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setTextFormat(Qt::PlainText);
    // One line: a long title is cut at the buttons rather than widening the header.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(title_);
    status_ = textLabel(QString(), 12, this);
    status_->setObjectName(QStringLiteral("safe-header-status"));
    lines->addWidget(status_);
    row->addLayout(lines, 1);
    lock_ = headerButton(QStringLiteral("safe-lock"), ui::AppIconName::lockKey, this);
    QPointer<SafeCenterHeader> self(this);
    lock_->setOnTap([self] {
        if (!self) return;
        auto* container = ui::envOf(self).container();
        if (!container) return;
        const state::Owner owner(self.data());
        state::spawnFor(owner)(container->read(safeKeyringProvider.notifier()).forget(self->id_),
                               QStringLiteral("safe lock"));
    });
    row->addWidget(lock_, 0, Qt::AlignVCenter);
    more_ = headerButton(QStringLiteral("safe-more"), ui::AppIconName::dotsThreeVertical, this);
    moreHold_ = new ui::MenuHold(more_);
    more_->setOnTap([self] {
        if (!self || !self->safe_) return;
        self->moreHold_->hold(
            showSafeContextMenu(self, *self->safe_, std::nullopt, ui::globalRectOf(self->more_), true));
    });
    row->addWidget(more_, 0, Qt::AlignVCenter);
}

void SafeCenterHeader::show(const std::optional<DmPayload>& safe, bool open, const QString& openText,
                            const QString& lockedText, const QString& lockLabel, const QString& moreLabel) {
    safe_ = safe;
    const ui::Tokens& t = ui::tokensOf(this);
    disc_->setKind(open ? SafeDiscKind::open : SafeDiscKind::locked);
    const QString title = safe && safe->title ? *safe->title : QString();
    title_->setText(title);
    title_->setToolTip(title);
    status_->setText(open ? openText : lockedText);
    setInk(status_, open ? t.accent : t.step(400));
    lock_->setVisible(open);
    lock_->setTooltip(lockLabel);
    lock_->setAccessibleName(lockLabel);
    more_->setTooltip(moreLabel);
    more_->setAccessibleName(moreLabel);
}

// ---- the conversation

SafeChatArea::SafeChatArea(DmPayload safe, QWidget* parent) : Screen(parent), safe_(std::move(safe)) {
    setObjectName(QStringLiteral("safe-chat:") + safe_.conversationId);
    shell_slots::markComposerChat(this);
    const auto& tr = *ui::envOf(this).translator();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool phone = platform::isMobileShell(this);
    auto* hatch = new SafeHatch(phone ? 0.04 : 0.03, this);
    feed_ = new QStackedLayout(hatch);
    feed_->setStackingMode(QStackedLayout::StackOne);
    empty_ = new QWidget(hatch);
    empty_->setObjectName(QStringLiteral("safe-feed-empty"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(10, 10, 10, 10);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(makeSafeBanner(tr.t("safe.banner")), 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    feed_->addWidget(empty_);
    shell_slots::ShellSlotArgs args;
    args.section = QStringLiteral("safe");
    args.conversationId = safe_.conversationId;
    args.name = safe_.title.value_or(QString());
    list_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::messageList, container(), args, hatch);
    list_->setObjectName(QStringLiteral("safe:") + safe_.conversationId);
    feed_->addWidget(list_);
    column->addWidget(hatch, 1);
    // On the phone the dock strip of a call in this conversation sits above the composer.
    if (phone)
        if (QWidget* dock = safeDockStripMaker(safe_.conversationId, safe_.user, this))
            column->addWidget(dock);
    args.section = QStringLiteral("safe");
    QWidget* composer = shell_slots::makeShellSlot(shell_slots::ShellSlot::composer, container(), args, this);
    composer->setObjectName(QStringLiteral("composer:safe:") + safe_.conversationId);
    column->addWidget(composer);
    watch(conversations::messagesControllerProvider);
    QPointer<SafeChatArea> self(this);
    bucketSub_ = read(conversations::messagesControllerProvider.notifier())
                     .dmBucket()
                     .store()
                     .subscribe([self](const state::KeyedChanges<QString>&) {
                         if (self) self->syncFeed();
                     });
    syncFeed();
}

void SafeChatArea::refresh() {
    syncFeed();
}

void SafeChatArea::syncFeed() {
    const auto& controller = read(conversations::messagesControllerProvider.notifier());
    const conversations::MessagesState& s = read(conversations::messagesControllerProvider);
    const bool ours = s.dmConversationId == safe_.conversationId;
    const bool empty = ours && controller.dmBucket().empty() && !s.dm.loading;
    feed_->setCurrentWidget(empty ? empty_ : list_);
}

// ---- the centre

void SafeCenter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::tokensOf(this).bg);
}

SafeCenter::SafeCenter(QString conversationId, QWidget* parent)
    : Screen(parent), id_(std::move(conversationId)) {
    setObjectName(QStringLiteral("safe-center:") + id_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new SafeCenterHeader(id_, this);
    column->addWidget(header_);
    column->addStretch(1);
    watch(safeOfProvider(id_));
    watch(safeKeyringProvider);
    watch(i18n::translatorProvider);
    refresh();
}

void SafeCenter::refresh() {
    const auto safe = read(safeOfProvider(id_));
    const SafeKeys keys = read(safeKeyringProvider);
    const bool open = keys.isOpen(id_);
    const i18n::Translator tr = read(i18n::translatorProvider);
    header_->show(safe, open, tr.t("safe.header.open"), tr.t("safe.header.locked"), tr.t("safe.lock"),
                  tr.t("message.hover.more"));
    const Body want = !keys.loaded || !safe ? Body::none : open ? Body::open : Body::locked;
    if (want == shown_) return;
    shown_ = want;
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (body_) {
        body_->hide();
        body_->deleteLater();
        body_ = nullptr;
    }
    if (column->count() > 1 && column->itemAt(1)->spacerItem()) delete column->takeAt(1);
    if (want == Body::none) {
        column->addStretch(1);
        return;
    }
    body_ = want == Body::open ? static_cast<QWidget*>(new SafeChatArea(*safe, this))
                               : makeLockedBody(*safe, tr, this);
    column->addWidget(body_, 1);
}

namespace {

QCoro::Task<> newSafeTask(QPointer<QWidget> from) {
    auto form = showNewSafe(from);
    const auto made = co_await std::move(form);
    if (!made || !from) co_return;
    // The form's answer: the account is read again from the screen that opened it.
    state::ProviderContainer* graph = ui::envOf(from).container();
    if (!graph) co_return;
    graph->read(view::viewControllerProvider.notifier()).selectDm(made->conversationId);
}

}  // namespace

void registerSafesScreens() {
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::safeBanner,
        [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&, QWidget* parent) -> QWidget* {
            auto* holder = new QWidget(parent);
            auto* box = new QVBoxLayout(holder);
            box->setContentsMargins(10, 10, 10, 10);
            box->addWidget(makeSafeBanner(graph.read(i18n::translatorProvider).t("safe.banner")), 0,
                           Qt::AlignHCenter);
            return holder;
        });
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::safeCenter,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            return new SafeCenter(args.id, parent);
        });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::newSafe,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs&) {
            if (from) state::spawnFor(from)(newSafeTask(from), QStringLiteral("safe new"));
        });
}

}  // namespace talemo::safes
