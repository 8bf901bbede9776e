#include "features/ai/chat/ai_chats_sidebar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/ai/ai_formats.h"
#include "features/ai/chat/ai_chat_logic.h"
#include "features/ai/chat/ai_menus.h"
#include "features/home/home_sidebar.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"

namespace talemo::ai {

AiUsageBar::AiUsageBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ai-usage-bar"));
    setFixedHeight(2);
    hide();
}

void AiUsageBar::setUsage(const std::optional<contracts::AiUsagePayload>& usage) {
    fraction_ = aiUsageFraction(usage);
    setVisible(fraction_.has_value());
    update();
}

void AiUsageBar::setRounded() {
    radius_ = 2;
    setFixedHeight(3);
    update();
}

void AiUsageBar::paintEvent(QPaintEvent*) {
    if (!fraction_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, radius_ > 0);
    const ui::Tokens& t = ui::tokensOf(this);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.setClipPath(track);
    p.fillRect(rect(), ui::tint(t.text, 0.08));
    const int filled = int(std::round(*fraction_ * width()));
    QLinearGradient g(0, 0, std::max(1, filled), 0);
    g.setColorAt(0, t.accent700);
    g.setColorAt(1, t.accent);
    p.fillRect(QRect(0, 0, filled, height()), g);
}

AiChatsSidebar::AiChatsSidebar(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("ai-chats-sidebar"));
    bindWhenPlaced();
}

AiChatsSidebar::~AiChatsSidebar() {
    ui::HardwareKeyboard::remove(ctrlK_);
}

void AiChatsSidebar::bind() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPointer<AiChatsSidebar> self(this);
    auto* fresh = new ui::SidebarIconButton(
        ui::AppIconName::notePencil, tr.t("aiChat.newChat"),
        [self] {
            if (self) self->newChat();
        },
        20);
    fresh->setObjectName(QStringLiteral("ai-new-chat"));
    // The assistant's settings (consent, the agent's confirmations, the own providers).
    auto* gear = new ui::SidebarIconButton(
        ui::AppIconName::gearSix, tr.t("settings.ai.title"),
        [self] {
            if (self)
                shell_slots::openShell(shell_slots::ShellOpener::settings, self->container(), self,
                                       {.section = QStringLiteral("ai")});
        },
        20);
    gear->setObjectName(QStringLiteral("ai-settings"));
    auto* header = new ui::SidebarHeader(tr.t("aiChat.title"), {}, 8, {gear, fresh});
    auto* headBox = new QWidget;
    auto* headLine = new QVBoxLayout(headBox);
    headLine->setContentsMargins(12, 12, 8, 0);
    headLine->addWidget(header);
    column->addWidget(headBox);
    search_ = new home::SidebarSearchField(tr.t("aiChat.search"), [self] {
        if (self) self->markDirty();
    });
    search_->setObjectName(QStringLiteral("ai-chats-search-box"));
    search_->edit()->setObjectName(QStringLiteral("ai-chats-search"));
    search_->edit()->installEventFilter(this);
    auto* searchBox = new QWidget;
    auto* searchLine = new QVBoxLayout(searchBox);
    searchLine->setContentsMargins(10, 4, 10, 8);
    searchLine->addWidget(search_);
    column->addWidget(searchBox);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("ai-chats-list"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The wheel scrolls the list; no bar of the platform's look beside the rows.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    footer_ = new QWidget;
    footer_->setObjectName(QStringLiteral("ai-usage-footer"));
    auto* foot = new QVBoxLayout(footer_);
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(0);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette pal = rule->palette();
    pal.setColor(QPalette::Window, ui::tokensOf(this).divider);
    rule->setPalette(pal);
    foot->addWidget(rule);
    usage_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400));
    usage_->setObjectName(QStringLiteral("ai-usage"));
    auto* usageLine = new QVBoxLayout;
    usageLine->setContentsMargins(14, 8, 14, 8);
    usageLine->addWidget(usage_);
    foot->addLayout(usageLine);
    bar_ = new AiUsageBar;
    foot->addWidget(bar_);
    column->addWidget(footer_);
    // Escape in the search clears it, then leaves it.
    search_->edit()->installEventFilter(this);
    // Ctrl+K anywhere in the window, whatever has focus, while the column is on screen: the window's keys
    // through the application's key route, before the focused widget sees them.
    ctrlK_ = ui::HardwareKeyboard::add([self](const QKeyEvent& key) { return self && self->takeCtrlK(key); });
    watch(aiControllerProvider);
    watch(i18n::translatorProvider);
    refresh();
}

bool AiChatsSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && search_) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == search_->edit() && key->key() == Qt::Key_Escape && search_->edit()->hasFocus()) {
            if (!search_->text().isEmpty()) {
                search_->clear();
                markDirty();
            } else {
                search_->edit()->clearFocus();
            }
            return true;
        }
    }
    return ui::Screen::eventFilter(watched, event);
}

bool AiChatsSidebar::takeCtrlK(const QKeyEvent& key) {
    if (key.type() != QEvent::KeyPress || key.key() != Qt::Key_K || !(key.modifiers() & Qt::ControlModifier))
        return false;
    if (!search_ || !bound() || !isVisible() || ui::HardwareKeyboard::keyWindow() != window() ||
        read(shell_slots::incomingRingCoverProvider))
        return false;
    // A dialog or menu above the view keeps its keys and its focus.
    if (!ui::lateEscapeIsFree(this)) return false;
    search_->edit()->setFocus(Qt::ShortcutFocusReason);
    search_->edit()->selectAll();
    return true;
}

void AiChatsSidebar::refresh() {
    if (!bound()) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const AiState s = read(aiControllerProvider);
    footer_->setVisible(s.usage.has_value());
    if (s.usage) usage_->setText(aiUsageLabel(*s.usage, tr) + QStringLiteral(" ") + tr.t("aiChat.perDay"));
    bar_->setUsage(s.usage);
    const QString query = search_->text();
    if (built_ && s.chats == shownChats_ && s.activeChatId == shownActive_ && query == shownQuery_) return;
    built_ = true;
    shownChats_ = s.chats;
    shownActive_ = s.activeChatId;
    shownQuery_ = query;
    const QString untitled = tr.t("aiChat.untitled");
    const std::vector<AiDayGroup> groups = aiChatsByDay(s.chats, query, untitled);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 0, 8, 6);
    rows->setSpacing(2);
    if (groups.empty() && !query.trimmed().isEmpty()) rows->addWidget(new ui::SidebarSearchEmpty);
    QPointer<AiChatsSidebar> self(this);
    bool first = true;
    for (const AiDayGroup& group : groups) {
        const QString label = aiUndatedDay(group.day) ? QString() : aiDayLabel(group.day, tr);
        auto* caption = new ui::TextBox(
            label, ui::TextStyle::of(11, 600).lines(1).caps().spacing(0.6).ink(ui::Ink::n400));
        caption->setObjectName(QStringLiteral("ai-day-caption"));
        rows->addSpacing(first ? 8 : 14);
        auto* captionLine = new QHBoxLayout;
        captionLine->setContentsMargins(8, 0, 8, 4);
        captionLine->addWidget(caption);
        rows->addLayout(captionLine);
        first = false;
        for (const auto& chat : group.chats) {
            const bool active = s.activeChatId == chat.id;
            auto* row = new ui::ChromeButton;
            row->setObjectName(QStringLiteral("ai-chat-") + chat.id);
            row->setMinimumHeight(40);
            row->setRadius(8);
            row->setActive(active);
            auto* line = row->contentLayout();
            line->setContentsMargins(10, 0, 6, 0);
            line->setSpacing(10);
            auto* icon = new ui::AppIcon(ui::AppIconName::chatCircle, 16);
            icon->setFixedSize(16, 16);
            icon->setInk(active ? ui::Ink::text : ui::Ink::n400);
            line->addWidget(icon, 0, Qt::AlignVCenter);
            auto* title =
                new ui::TextBox(chat.title.isEmpty() ? untitled : chat.title,
                                ui::TextStyle::of(14).lines(1).ink(active ? ui::Ink::text : ui::Ink::n300));
            line->addWidget(title, 1, Qt::AlignVCenter);
            const contracts::AiChatPayload held = chat;
            if (active) {
                auto* dots = new ui::ChromeButton;
                dots->setObjectName(QStringLiteral("ai-chat-dots-") + chat.id);
                dots->setFixedSize(24, 24);
                dots->setRadius(6);
                auto* glyph = new ui::AppIcon(ui::AppIconName::dotsThree, 16);
                glyph->setFixedSize(16, 16);
                glyph->setInk(ui::Ink::n300);
                dots->contentLayout()->setContentsMargins(0, 0, 0, 0);
                dots->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
                dots->setTooltip(tr.t("aiChat.chatMenu"));
                QPointer<ui::ChromeButton> held_dots(dots);
                dots->setOnTap([self, held, held_dots] {
                    if (self && held_dots) self->openMenu(held, ui::globalRectOf(held_dots), std::nullopt);
                });
                line->addWidget(dots, 0, Qt::AlignVCenter);
            }
            const QString id = chat.id;
            row->setOnTap([self, id] {
                if (self) self->selectChat(id);
            });
            row->setOnSecondaryTap([self, held](QPoint at) {
                if (self) self->openMenu(held, std::nullopt, QPointF(at));
            });
            rows->addWidget(row);
        }
    }
    rows->addStretch();
    const int keep = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    scroll_->setWidget(list);
    list->setAutoFillBackground(false);
    if (scroll_->verticalScrollBar()) scroll_->verticalScrollBar()->setValue(keep);
}

void AiChatsSidebar::newChat() {
    startNewAiChat(this, &container().read(aiControllerProvider.notifier()));
}

void AiChatsSidebar::selectChat(const QString& id) {
    openAiChat(this, &container().read(aiControllerProvider.notifier()), id);
}

void AiChatsSidebar::openMenu(const contracts::AiChatPayload& chat, std::optional<QRectF> under,
                              std::optional<QPointF> at) {
    state::spawnFor(this)(showAiChatMenu(this, under, chat, at), QStringLiteral("ai chat menu"));
}

}  // namespace talemo::ai
