#include "features/expressions/panel/expression_panel.h"

#include "features/expressions/expressions_metrics.h"
#include "features/expressions/packs/custom_emoji_card.h"
#include "features/expressions/packs/pack_editor.h"
#include "features/expressions/packs/server_expressions.h"
#include "features/expressions/packs/sticker_settings_tab.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/contracts/auth.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/packs/pack_window.h"
#include "features/expressions/packs/sticker_sheets.h"
#include "features/expressions/panel/emoji_panel.h"
#include "features/expressions/panel/gif_tab.h"
#include "features/expressions/panel/panel_search_field.h"
#include "features/expressions/panel/sticker_tab.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

namespace {

constexpr char kPopupName[] = "expression-popup";

// The card's ground: the panel surface, a 14-pixel radius, a border and the panel shadow.
class PanelCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box = QRectF(rect());
        ui::paintRoundedBox(p, box, ExpressionPanelMetrics::cardRadius, t.surface, t.step(800));
    }
};

struct ChipDef {
    ExpressionTab tab;
    const char* label;
    ui::AppIconName on;
    ui::AppIconName off;
    const char* key;
};

const ChipDef kChips[] = {
    {ExpressionTab::gif, "expression.gif", ui::AppIconName::gif, ui::AppIconName::gif, "expressionTabGif"},
    {ExpressionTab::stickers, "expression.stickers", ui::AppIconName::stickerFill, ui::AppIconName::sticker,
     "expressionTabStickers"},
    {ExpressionTab::emoji, "expression.emoji", ui::AppIconName::emojiFill, ui::AppIconName::emoji,
     "expressionTabEmoji"},
};

}  // namespace

ExpressionPanel::ExpressionPanel(ExpressionPanelParams params, QWidget* parent)
    : Screen(parent), params_(std::move(params)), tab_(params_.tab) {
    setObjectName(QStringLiteral("expression-panel"));
    if (params_.offer.emojiOnly) tab_ = ExpressionTab::emoji;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, ExpressionPanelMetrics::top, 0, 0);
    column->setSpacing(ExpressionPanelMetrics::spacing);
    chips_ = new QWidget(this);
    chips_->setObjectName(QStringLiteral("expression-tabs"));
    auto* row = new QHBoxLayout(chips_);
    row->setContentsMargins(ExpressionPanelMetrics::chipsSide, 0, ExpressionPanelMetrics::chipsSide, 0);
    row->setSpacing(ExpressionPanelMetrics::chipSpacing);
    const i18n::Translator tr = read(i18n::translatorProvider);
    for (const ChipDef& def : kChips) {
        if (def.tab == ExpressionTab::gif && !params_.offer.gifs) continue;
        auto* chip = new ui::ChromeButton(chips_);
        chip->setObjectName(QString::fromLatin1(def.key));
        chip->setRadius(ExpressionPanelMetrics::chipRadius);
        chip->setFixedHeight(ExpressionPanelMetrics::chipHeight);
        auto* inner = chip->contentLayout();
        inner->setContentsMargins(ExpressionPanelMetrics::chipInset, 0, ExpressionPanelMetrics::chipInset, 0);
        inner->setSpacing(ExpressionPanelMetrics::chipIconGap);
        auto* icon = new ui::AppIcon(def.off, ExpressionPanelMetrics::chipIcon, std::nullopt, chip);
        icon->setObjectName(QStringLiteral("chip-icon"));
        icon->setFixedSize(ExpressionPanelMetrics::chipIcon, ExpressionPanelMetrics::chipIcon);
        inner->addWidget(icon, 0, Qt::AlignVCenter);
        auto* label = new ui::TextBox(
            tr.t(def.label),
            ui::TextStyle::of(ExpressionPanelMetrics::chipText, ExpressionPanelMetrics::chipWeight).lines(1),
            chip);
        label->setObjectName(QStringLiteral("chip-label"));
        inner->addWidget(label, 0, Qt::AlignVCenter);
        const ExpressionTab tab = def.tab;
        chip->setOnTap([this, tab] {
            if (tab == tab_) return;
            setTab(tab);
            if (params_.onTab) params_.onTab(tab);
        });
        row->addWidget(chip);
    }
    row->addStretch(1);
    if (params_.onSettings) {
        auto* gear = new ui::ChromeButton(chips_);
        gear->setObjectName(QStringLiteral("expression-settings"));
        gear->setRadius(ExpressionPanelMetrics::chipRadius);
        gear->setFixedSize(ExpressionPanelMetrics::gear, ExpressionPanelMetrics::gear);
        auto* icon =
            new ui::AppIcon(ui::AppIconName::gear, ExpressionPanelMetrics::gearIcon, std::nullopt, gear);
        icon->setFixedSize(ExpressionPanelMetrics::gearIcon, ExpressionPanelMetrics::gearIcon);
        icon->setInk(ui::Ink::n400);
        gear->contentLayout()->setContentsMargins(
            ExpressionPanelMetrics::gearInset, ExpressionPanelMetrics::gearInset,
            ExpressionPanelMetrics::gearInset, ExpressionPanelMetrics::gearInset);
        gear->contentLayout()->addWidget(icon);
        gear->setTooltip(tr.t("stickers.settings.title"));
        gear->setOnTap([this] { params_.onSettings(); });
        row->addWidget(gear);
    }
    // Editing, a safe and a call room's chat offer emoji only, without chips.
    chips_->setVisible(!params_.offer.emojiOnly);
    column->addWidget(chips_);
    auto* holder = new QWidget(this);
    pages_ = new QStackedLayout(holder);
    column->addWidget(holder, 1);
    watch(i18n::translatorProvider);
    setTab(tab_);
}

void ExpressionPanel::setTab(ExpressionTab tab) {
    // A GIF tab that is not offered shows the stickers, with no chip selected.
    ExpressionTab shown = tab;
    if (shown == ExpressionTab::gif && !params_.offer.gifs) shown = ExpressionTab::stickers;
    if (params_.offer.emojiOnly) shown = ExpressionTab::emoji;
    tab_ = tab;
    QWidget** slot = shown == ExpressionTab::emoji      ? &emojiPage_
                     : shown == ExpressionTab::stickers ? &stickerPage_
                                                        : &gifPage_;
    if (!*slot) {
        QWidget* holder = pages_->parentWidget();
        switch (shown) {
            case ExpressionTab::emoji:
                *slot =
                    new EmojiPanel({.onPick = params_.onEmoji,
                                    .withCustom = params_.offer.withCustom,
                                    .personalCustom = params_.offer.personalCustom,
                                    .serverId = params_.offer.serverId,
                                    .initialQuery = {},
                                    .autofocus = true,
                                    .checked = params_.offer.checked,
                                    .checkedMax = params_.offer.checkedMax,
                                    // A setting's panel on the phone: the sheet's larger field.
                                    .largeSearch = params_.phone && static_cast<bool>(params_.offer.checked)},
                                   holder);
                // Several picks for a setting (a channel's reactions): the setting's panel.
                if (params_.offer.checked) (*slot)->setObjectName(QStringLiteral("setting-emoji-panel"));
                break;
            case ExpressionTab::stickers:
                *slot = new StickerTab(params_.onSticker, params_.offer.serverId, params_.onCreatePack,
                                       holder, params_.phone);
                break;
            case ExpressionTab::gif:
                *slot = new GifTab(params_.onGif, holder, params_.phone);
                break;
        }
        pages_->addWidget(*slot);
    }
    const bool switched = page_ != *slot;
    pages_->setCurrentWidget(*slot);
    page_ = *slot;
    updateChips();
    // On the desktop the tab just opened (or switched to) takes the typing: its search field gets the focus.
    if (switched && !platform::isMobileShell(this)) {
        if (auto* search = page_->findChild<PanelSearchField*>()) {
            QPointer<QLineEdit> line = search->line();
            QTimer::singleShot(0, this, [line] {
                if (line && line->isVisible()) line->setFocus(Qt::OtherFocusReason);
            });
        }
    }
}

void ExpressionPanel::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    for (const ChipDef& def : kChips)
        if (auto* chip = chips_->findChild<ui::ChromeButton*>(QString::fromLatin1(def.key)))
            if (auto* label = chip->findChild<ui::TextBox*>(QStringLiteral("chip-label")))
                label->setText(tr.t(def.label));
    updateChips();
}

void ExpressionPanel::updateChips() {
    for (const ChipDef& def : kChips) {
        auto* chip = chips_->findChild<ui::ChromeButton*>(QString::fromLatin1(def.key));
        if (!chip) continue;
        const bool selected = def.tab == tab_;
        chip->setActive(selected);
        chip->setBackgroundOf([selected](const ui::Tokens& t) -> std::optional<QColor> {
            return selected ? std::optional<QColor>(ui::tint(t.text, 0.1)) : std::nullopt;
        });
        if (auto* icon = chip->findChild<ui::AppIcon*>(QStringLiteral("chip-icon"))) {
            icon->setIcon(selected ? def.on : def.off);
            icon->setInk(selected ? ui::Ink::text : ui::Ink::n300);
        }
        if (auto* label = chip->findChild<ui::TextBox*>(QStringLiteral("chip-label")))
            label->setStyle(ui::TextStyle::of(ExpressionPanelMetrics::chipText,
                                              selected ? ExpressionPanelMetrics::selectedChipWeight
                                                       : ExpressionPanelMetrics::chipWeight)
                                .lines(1)
                                .ink(selected ? ui::Ink::text : ui::Ink::n300));
    }
}

// ---- the floating card

ExpressionPopup::ExpressionPopup(QWidget* anchor, QWidget* window, QSize size, PopupPlace where)
    : TitleBarPanel(window, anchor), size_(size), place_(where) {
    setObjectName(QString::fromLatin1(kPopupName));
    anchorRect_ = ui::globalRectOf(anchor);
    for (QWidget* w = anchor; w; w = w->parentWidget()) openerChain_.emplace_back(w);
    card_ = new PanelCard(this);
    card_->setObjectName(QStringLiteral("expression-card"));
    card_->setFixedSize(size_);
    auto* box = new QVBoxLayout(card_);
    box->setContentsMargins(ExpressionPanelMetrics::cardBorder, ExpressionPanelMetrics::cardBorder,
                            ExpressionPanelMetrics::cardBorder, ExpressionPanelMetrics::cardBorder);
    openPanel();
    place();
}

ExpressionPopup::~ExpressionPopup() = default;

ExpressionPopup* ExpressionPopup::openIn(const QWidget* window) {
    if (!window) return nullptr;
    for (auto* popup :
         window->findChildren<ExpressionPopup*>(QString::fromLatin1(kPopupName), Qt::FindDirectChildrenOnly))
        if (!popup->closing()) return popup;
    return nullptr;
}

void ExpressionPopup::setContent(QWidget* content) {
    content->setParent(card_);
    card_->layout()->addWidget(content);
    content->show();
}

void ExpressionPopup::setFooter(QWidget* footer) {
    footer->setParent(this);
    footer->setFixedWidth(size_.width());
    footer_ = footer;
    footer->show();
    place();
}

void ExpressionPopup::close() {
    if (!closePanel()) return;
    if (auto onClose = std::move(onClose_)) onClose();
}

void ExpressionPopup::place() {
    // The opener moves with the window's layout (a narrower window moves the composer's buttons): follow it
    // while it is on screen, else keep the place it had.
    if (QWidget* opener = anchor(); opener && opener->isVisible()) anchorRect_ = ui::globalRectOf(opener);
    const QRectF anchor = ui::overlayRect(this, anchorRect_);
    using M = ExpressionPanelMetrics;
    const int footerHeight = footer_ ? M::footerGap + footer_->sizeHint().height() : 0;
    const QSizeF whole(size_.width(), size_.height() + footerHeight);
    qreal left;
    qreal top;
    switch (place_) {
        case PopupPlace::beside:
            // To the left of the button, 8 pixels apart, kept inside the window.
            left = anchor.left() - M::besideGap - whole.width();
            top = anchor.center().y() - whole.height() / 2.0;
            break;
        case PopupPlace::below:
            // Below the field, aligned with its start; above it when there is no room below.
            left = anchor.left();
            top = anchor.bottom() + M::fieldGap;
            if (top + whole.height() > height() - M::edge &&
                anchor.top() - M::fieldGap - whole.height() >= M::edge)
                top = anchor.top() - M::fieldGap - whole.height();
            break;
        case PopupPlace::above:
        default:
            // Above the composer's button, its right edge at the button's right edge.
            left = anchor.right() + M::aboveOverhang - whole.width();
            top = anchor.top() - M::aboveGap - whole.height();
            break;
    }
    left = std::clamp<qreal>(left, M::edge, std::max<qreal>(M::edge, width() - whole.width() - M::edge));
    top = std::clamp<qreal>(top, M::edge, std::max<qreal>(M::edge, height() - whole.height() - M::edge));
    card_->move(static_cast<int>(left), static_cast<int>(top));
    card_->raise();
    if (footer_) {
        footer_->setGeometry(static_cast<int>(left), static_cast<int>(top) + size_.height() + M::footerGap,
                             size_.width(), footer_->sizeHint().height());
        footer_->raise();
    }
}

namespace {

// The same mouse event for `target`, at the same place on the screen.
void forwardMouse(QWidget* target, const QMouseEvent& e) {
    const QPointF global = e.globalPosition();
    QMouseEvent copy(e.type(), target->mapFromGlobal(global), global, e.button(), e.buttons(), e.modifiers());
    QCoreApplication::sendEvent(target, &copy);
}

}  // namespace

void ExpressionPopup::mousePressEvent(QMouseEvent* e) {
    const QPoint global = e->globalPosition().toPoint();
    for (const QPointer<QWidget>& w : tapGroup_) {
        if (!w || !w->isVisible() || !w->rect().contains(w->mapFromGlobal(global))) continue;
        pressedInGroup_ = w;
        forwardMouse(w, *e);
        return;
    }
    // A tap outside the card.
    close();
}

void ExpressionPopup::mouseReleaseEvent(QMouseEvent* e) {
    const QPointer<QWidget> target = pressedInGroup_;
    pressedInGroup_ = nullptr;
    if (target) forwardMouse(target, *e);
}

void ExpressionPopup::windowResized() {
    // Again once the window's layouts have placed the opener for the new size.
    placeSoon();
}

void ExpressionPopup::placeSoon() {
    if (placeQueued_) return;
    placeQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            placeQueued_ = false;
            if (!closing()) place();
        },
        Qt::QueuedConnection);
}

bool ExpressionPopup::eventFilter(QObject* watched, QEvent* event) {
    // The opener moves without the window changing size too: a dialog that grows as its lists load moves
    // the control the card stands below. Follow it, as on a resize.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        if (std::any_of(openerChain_.begin(), openerChain_.end(),
                        [watched](const QPointer<QWidget>& w) { return w.data() == watched; }))
            placeSoon();
    }
    return TitleBarPanel::eventFilter(watched, event);
}

bool ExpressionPopup::takesEscapeFrom(QObject* watched) const {
    // Escape inside a menu opened from the panel closes only that menu.
    auto* w = qobject_cast<QWidget*>(watched);
    return w && (w == this || isAncestorOf(w));
}

// ---- opening

namespace {

// The emoji picker in a popup by `from`, inside `host`; the first pick closes it and is handed on. With
// custom emoji it is the emoji panel (the pack editor's chooser), else the stand-alone picker.
ExpressionPopup* openPickerPopup(QWidget* from, QWidget* host, bool withCustom,
                                 std::function<void(const QString&)> onPick, const QString& query = {},
                                 QSize size = QSize(ExpressionPanelMetrics::pickerWidth,
                                                    ExpressionPanelMetrics::pickerHeight),
                                 PopupPlace where = PopupPlace::beside) {
    auto* popup = new ExpressionPopup(from, host, size, where);
    QPointer<ExpressionPopup> guard(popup);
    auto* picker = new EmojiPanel({.onPick =
                                       [guard, onPick = std::move(onPick)](const QString& text) {
                                           if (!guard || guard->closing()) return;
                                           guard->close();
                                           if (onPick) onPick(text);
                                       },
                                   .withCustom = withCustom,
                                   .initialQuery = query,
                                   .autofocus = true,
                                   .picker = !withCustom},
                                  popup->card());
    picker->setObjectName(QStringLiteral("emoji-picker"));
    picker->layout()->setContentsMargins(
        ExpressionPanelMetrics::pickerInset, ExpressionPanelMetrics::pickerInset,
        ExpressionPanelMetrics::pickerInset, ExpressionPanelMetrics::pickerInset);
    popup->setContent(picker);
    return popup;
}

// Inside a dialog the picker stands in the dialog's layer, which keeps the keyboard.
QWidget* pickerHost(QWidget* from) {
    QWidget* host = from->window();
    if (ui::Layer* top = ui::envOf(from).layers().top(); top && top->isAncestorOf(from)) host = top;
    return host;
}

void openPicker(QWidget* from, QLineEdit* line, QWidget* host) {
    QPointer<QLineEdit> target(line);
    openPickerPopup(from, host, false, [target](const QString& text) {
        if (!target) return;
        // At the cursor, replacing a selection; at the end without one.
        if (!target->hasSelectedText() && !target->hasFocus()) target->end(false);
        target->insert(text);
        target->setFocus();
    });
}

}  // namespace

namespace {

// The host a picker opens in, or none when the call closed the one already open there (or there is no
// window); `onClose` has then run.
QWidget* hostForNewPicker(QWidget* from, const std::function<void()>& onClose) {
    QWidget* host = from && from->window() ? pickerHost(from) : nullptr;
    if (host)
        if (auto* open = ExpressionPopup::openIn(host)) {
            open->close();
            host = nullptr;
        }
    if (!host && onClose) onClose();
    return host;
}

}  // namespace

void openEmojiPicker(QWidget* from, bool withCustom, std::function<void(const QString&)> onPick,
                     const QString& query, std::function<void()> onClose) {
    QWidget* host = hostForNewPicker(from, onClose);
    if (!host) return;
    ExpressionPopup* popup = openPickerPopup(from, host, withCustom, std::move(onPick), query);
    if (onClose) popup->setOnClose(std::move(onClose));
}

void openRowEmojiPicker(QWidget* from, std::function<void(const QString&)> onPick, const QString& query,
                        std::function<void()> onClear, std::function<void()> onClose) {
    QWidget* host = hostForNewPicker(from, onClose);
    if (!host) return;
    ExpressionPopup* popup =
        openPickerPopup(from, host, true, std::move(onPick), query,
                        QSize(ExpressionPanelMetrics::rowPickerSide, ExpressionPanelMetrics::rowPickerSide),
                        PopupPlace::below);
    QPointer<ExpressionPopup> guard(popup);
    if (onClear) {
        // The clear entry in a card of its own, 4 below the panel.
        auto* card = new PanelCard;
        card->setObjectName(QStringLiteral("sticker-editor-emoji-clear-card"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(ExpressionPanelMetrics::footerInset, ExpressionPanelMetrics::footerInset,
                                   ExpressionPanelMetrics::footerInset, ExpressionPanelMetrics::footerInset);
        ui::MenuItem item;
        const i18n::Translator* tr = ui::envOf(from).translator();
        item.label = tr ? tr->t("stickers.new.emojiClear") : QString();
        item.icon = ui::AppIconName::x;
        item.onTap = [guard, onClear = std::move(onClear)] {
            if (!guard || guard->closing()) return;
            guard->close();
            onClear();
        };
        QWidget* row = ui::contextMenuItem(std::move(item));
        row->setObjectName(QStringLiteral("sticker-editor-emoji-clear"));
        column->addWidget(row);
        popup->setFooter(card);
    }
    if (onClose) popup->setOnClose(std::move(onClose));
}

ExpressionTab expressionTabOfSection(const QString& section) {
    if (section == QLatin1String("gif")) return ExpressionTab::gif;
    if (section == QLatin1String("stickers")) return ExpressionTab::stickers;
    return ExpressionTab::emoji;
}

void openExpressionPanel(QWidget* from, ExpressionTab tab) {
    // Opened from inside a dialog, the panel stands in the dialog's layer, above its card.
    QWidget* window = from && from->window() ? pickerHost(from) : nullptr;
    if (!window) return;
    if (auto* open = ExpressionPopup::openIn(window)) {
        // Another tab of the composer whose panel is open turns the panel; anything else closes it.
        auto* panel = open->card()->findChild<ExpressionPanel*>();
        ExpressionPickTarget* target = ExpressionPickTarget::find(from);
        if (panel && target && open->property("target").value<void*>() == static_cast<void*>(target) &&
            panel->tab() != tab && !panel->offersEmojiOnly()) {
            panel->setTab(tab);
            target->expressionPanelShown(tab);
            return;
        }
        open->close();
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(from->property("line").value<QObject*>())) {
        QWidget* host = pickerHost(from);
        if (auto* open = ExpressionPopup::openIn(host)) {
            open->close();
            return;
        }
        openPicker(from, line, host);
        return;
    }
    ExpressionPickTarget* target = ExpressionPickTarget::find(from);
    if (!target) {
        logging::AppLogger::root().warning(QStringLiteral("expressions panel.open.noTarget"));
        return;
    }
    auto* asWidget = dynamic_cast<QWidget*>(target);
    QPointer<QWidget> targetAlive(asWidget);
    ExpressionOffer offer = target->expressionOffer();
    // Several picks: the panel stays open, and asks the target's set only while the target lives.
    const bool severalPicks = static_cast<bool>(offer.checked);
    if (severalPicks)
        offer.checked = [inner = offer.checked, targetAlive] {
            return targetAlive ? inner() : QSet<QString>{};
        };
    state::ProviderContainer* graph = ui::envOf(from).container();
    if (graph) {
        const auto& user = graph->read(accounts::authControllerProvider).user;
        if (user && user->guestAccount) offer.canCreatePack = false;
    }
    // What a pick does, for the floating card and for the phone's sheet alike: `take` closes the panel
    // for the first accepted pick (later ones in the same frame are dropped; with several picks it stays
    // open and takes each), `closeNow` closes it.
    const auto paramsFor = [&](std::function<bool()> take, std::function<void()> closeNow) {
        ExpressionPanelParams params;
        params.offer = offer;
        params.onEmoji = [take, target, targetAlive](const QString& text) {
            if (!targetAlive || !take()) return;
            target->insertEmoji(text);
            target->refocusAfterPick();
        };
        params.onSticker = [take, target, targetAlive](const contracts::StickerPayload& sticker) {
            if (!targetAlive || !take()) return;
            target->refocusAfterPick();
            target->sendSticker(sticker);
        };
        params.onGif = [take, target, targetAlive](const contracts::GifPayload& gif) {
            if (!targetAlive || !take()) return;
            target->refocusAfterPick();
            target->sendGif(gif);
        };
        QPointer<QWidget> opener(from);
        params.onSettings = [closeNow, opener] {
            if (!opener) return;
            closeNow();
            if (auto* c = ui::envOf(opener).container())
                shell_slots::openShell(shell_slots::ShellOpener::settings, *c, opener,
                                       {.section = QStringLiteral("stickers")});
        };
        params.onCreatePack = [closeNow, opener] {
            if (!opener) return;
            closeNow();
            const state::Owner owner(opener.data());
            state::spawnFor(owner)(
                [](QPointer<QWidget> from) -> QCoro::Task<> {
                    if (!from) co_return;
                    auto shown = showStickerPackEditor(from, {});
                    co_await std::move(shown);
                }(opener),
                QStringLiteral("sticker pack editor"));
        };
        if (!offer.canCreatePack) params.onCreatePack = nullptr;
        params.tab = tab;
        params.onTab = [target, targetAlive](ExpressionTab chosen) {
            if (targetAlive) target->expressionPanelShown(chosen);
        };
        return params;
    };
    if (platform::isMobileShell(from)) {
        // The phone's expression sheet: a sticker sheet of 560 holding the panel in its touch layout.
        auto shown = std::make_shared<QPointer<ui::Layer>>();
        auto taken = std::make_shared<bool>(false);
        const auto closeNow = [shown] {
            if (*shown) (*shown)->close();
        };
        const auto take = [shown, taken, severalPicks] {
            if (severalPicks) return static_cast<bool>(*shown);
            if (*taken || !*shown) return false;
            *taken = true;
            (*shown)->close();
            return true;
        };
        ExpressionPanelParams params = paramsFor(take, closeNow);
        params.phone = true;
        ui::Layer* sheet = openStickerSheet(
            from, [&params](ui::Layer& layer) { return new ExpressionPanel(std::move(params), &layer); },
            ExpressionPanelMetrics::sheetHeight, QStringLiteral("expression-sheet"));
        *shown = sheet;
        QObject::connect(sheet, &QObject::destroyed, [target, targetAlive] {
            if (targetAlive) target->expressionPanelShown(std::nullopt);
        });
        target->expressionPanelShown(offer.emojiOnly ? ExpressionTab::emoji : tab);
        logging::AppLogger::root().info(QStringLiteral("expressions panel.open sheet=true"));
        return;
    }
    if (severalPicks && offer.emojiOnly) {
        // A setting's several picks (a channel's reactions): the framed emoji panel alone, 380 square,
        // start-aligned below the control that opened it; it stays open while the setting toggles each pick.
        auto* popup = new ExpressionPopup(
            from, window, QSize(ExpressionPanelMetrics::rowPickerSide, ExpressionPanelMetrics::rowPickerSide),
            PopupPlace::below);
        popup->setProperty("target", QVariant::fromValue(static_cast<void*>(target)));
        QPointer<ExpressionPopup> guard(popup);
        popup->setOnClose([target, targetAlive] {
            if (targetAlive) target->expressionPanelShown(std::nullopt);
        });
        auto* panel = new EmojiPanel({.onPick =
                                          [guard, target, targetAlive](const QString& text) {
                                              if (!guard || guard->closing() || !targetAlive) return;
                                              target->insertEmoji(text);
                                              target->refocusAfterPick();
                                          },
                                      .withCustom = offer.withCustom,
                                      .personalCustom = offer.personalCustom,
                                      .serverId = offer.serverId,
                                      .initialQuery = {},
                                      .autofocus = true,
                                      .checked = offer.checked,
                                      .checkedMax = offer.checkedMax,
                                      .bare = false,
                                      .largeSearch = false},
                                     popup->card());
        panel->setObjectName(QStringLiteral("setting-emoji-panel"));
        popup->setContent(panel);
        target->expressionPanelShown(ExpressionTab::emoji);
        logging::AppLogger::root().info(QStringLiteral("expressions panel.open setting=true"));
        return;
    }
    auto* popup = new ExpressionPopup(
        from, window, QSize(ExpressionPanelMetrics::panelWidth, ExpressionPanelMetrics::panelHeight),
        PopupPlace::above);
    popup->setProperty("target", QVariant::fromValue(static_cast<void*>(target)));
    QPointer<ExpressionPopup> guard(popup);
    // The composer lights the button of the tab shown while the panel is open.
    popup->setOnClose([target, targetAlive] {
        if (targetAlive) target->expressionPanelShown(std::nullopt);
    });
    const auto take = [guard, severalPicks] {
        if (!guard || guard->closing()) return false;
        if (severalPicks) return true;
        guard->close();
        return true;
    };
    const auto closeNow = [guard] {
        if (guard) guard->close();
    };
    auto* panel = new ExpressionPanel(paramsFor(take, closeNow), popup->card());
    popup->setContent(panel);
    target->expressionPanelShown(panel->offersEmojiOnly() ? ExpressionTab::emoji : tab);
    logging::AppLogger::root().info(QStringLiteral("expressions panel.open emojiOnly=") +
                                    (offer.emojiOnly ? QStringLiteral("true") : QStringLiteral("false")));
}

void registerExpressionPanel() {
    registerStickerPackWindow();
    registerCustomEmojiCard();
    // The sticker settings are the settings' stickers section.
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::stickerSettings,
        [](state::ProviderContainer& graph, QWidget* from, const shell_slots::ShellSlotArgs&) {
            shell_slots::ShellSlotArgs args;
            args.section = QStringLiteral("stickers");
            shell_slots::openShell(shell_slots::ShellOpener::settings, graph, from, args);
        });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::serverExpressions,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            if (!args.serverId.isEmpty()) openServerExpressions(from, args.serverId);
        });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::emojiPanel,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            openExpressionPanel(from, expressionTabOfSection(args.section));
        });
}

}  // namespace talemo::expressions
