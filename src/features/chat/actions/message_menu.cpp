#include "features/chat/actions/message_menu.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "features/chat/actions/message_actions_metrics.h"
#include "features/conversations/data/message_kind.h"
#include "features/conversations/data/sealed_text.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/inline_selection.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/lifted_text_selection.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

namespace {

using A = MessageMenuAction;

std::optional<ui::AppIconName> iconOf(A a) {
    using I = ui::AppIconName;
    switch (a) {
        case A::copySelection:
        case A::copySticker:
        case A::copyGif:
        case A::copyText:
            return I::copy;
        case A::reply:
            return I::arrowBendUpLeft;
        case A::faveSticker:
        case A::unfaveSticker:
        case A::saveGif:
            return I::star;
        case A::unsaveGif:
            return I::starFill;
        case A::openPack:
            return I::sticker;
        case A::forward:
            return I::shareFat;
        case A::downloadGif:
            return I::downloadSimple;
        case A::addGifToCatalog:
        case A::removeGifFromCatalog:
            return I::gif;
        case A::choose:
            return I::checkCircle;
        case A::copyLink:
            return I::link;
        case A::pin:
            return I::pin;
        case A::unpin:
            return I::pushPinSlash;
        case A::selectText:
            return I::cursorText;
        case A::selectAll:
            return I::selectionAll;
        case A::viewReactions:
            return I::emoji;
        case A::edit:
            return I::pencilSimple;
        case A::report:
            return I::flag;
        case A::remove:
        case A::deleteUnsent:
            return I::trash;
        case A::retry:
            return I::arrowClockwise;
        case A::separator:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::vector<MessageMenuAction> messageMenuActions(const MessageMenuConditions& c) {
    std::vector<A> out;
    if (!c.sent) {
        if (c.copySelection) out.push_back(A::copySelection);
        if (c.copyText) out.push_back(A::copyText);
        const bool retry = c.failed && c.retry;
        if (retry) out.push_back(A::retry);
        if (c.deleteUnsent) {
            if (c.copyText || retry) out.push_back(A::separator);
            out.push_back(A::deleteUnsent);
        }
        return out;
    }
    if (c.copySelection) out.push_back(A::copySelection);
    if (c.gifSaved) out.push_back(*c.gifSaved ? A::unsaveGif : A::saveGif);
    out.push_back(A::reply);
    if (c.faveState) out.push_back(*c.faveState ? A::unfaveSticker : A::faveSticker);
    if (c.openPack) out.push_back(A::openPack);
    if (c.forward) out.push_back(A::forward);
    if (c.copySticker) out.push_back(A::copySticker);
    if (c.gif) out.push_back(A::copyGif);
    if (c.gif) out.push_back(A::downloadGif);
    if (c.gifCatalog) out.push_back(*c.gifCatalog ? A::removeGifFromCatalog : A::addGifToCatalog);
    if (c.choose) out.push_back(A::choose);
    if (c.copyText) out.push_back(A::copyText);
    if (c.copyLink) out.push_back(A::copyLink);
    if (c.canPin) out.push_back(c.pinned ? A::unpin : A::pin);
    if (c.mobileShell && c.copyText && c.selectTextAllowed) out.push_back(A::selectText);
    if (c.viewReactions) out.push_back(A::viewReactions);
    if (c.edit) out.push_back(A::edit);
    if (c.report || c.remove) out.push_back(A::separator);
    if (c.report) out.push_back(A::report);
    if (c.remove) out.push_back(A::remove);
    return out;
}

namespace {
// A row's label; the open-pack row names the sticker's pack when the sticker knows its title.
QString menuRowLabel(MessageMenuAction a, const MessageMenuRowSpec& spec, const conversations::UiMessage& m,
                     const i18n::Translator& tr) {
    if (a == MessageMenuAction::openPack && m.sticker() && m.sticker()->packTitle &&
        !m.sticker()->packTitle->isEmpty())
        return tr.t("message.cm.openPack", {{"title", *m.sticker()->packTitle}});
    return tr.t(spec.labelKey);
}
}  // namespace

MessageMenuRowSpec messageMenuRow(MessageMenuAction a) {
    switch (a) {
        case A::copySelection:
            return {QStringLiteral("message-cm-copy-selection"),
                    QString::fromLatin1(i18n::trKey("message.cm.copySelection"))};
        case A::reply:
            return {QStringLiteral("message-cm-reply"), QString::fromLatin1(i18n::trKey("message.reply"))};
        case A::faveSticker:
            return {QStringLiteral("message-cm-fave"), QStringLiteral("message.cm.faveSticker")};
        case A::unfaveSticker:
            return {QStringLiteral("message-cm-fave"), QStringLiteral("message.cm.unfaveSticker")};
        case A::saveGif:
            return {QStringLiteral("message-cm-save-gif"), QStringLiteral("gifs.save")};
        case A::unsaveGif:
            return {QStringLiteral("message-cm-save-gif"), QStringLiteral("gifs.unsave")};
        case A::openPack:
            return {QStringLiteral("message-cm-open-pack"), QStringLiteral("stickers.openPack")};
        case A::forward:
            return {QStringLiteral("message-cm-forward"),
                    QString::fromLatin1(i18n::trKey("message.forward"))};
        case A::copySticker:
            return {QStringLiteral("message-cm-copy-sticker"), QStringLiteral("message.cm.copySticker")};
        case A::copyGif:
            return {QStringLiteral("message-cm-copy-gif"), QStringLiteral("gifs.copy")};
        case A::downloadGif:
            return {QStringLiteral("message-cm-download-gif"), QStringLiteral("gifs.download"), false,
                    QString::fromLatin1(i18n::trKey("gifs.downloadNote")),
                    QStringLiteral("message-cm-download-gif-note")};
        case A::addGifToCatalog:
            return {QStringLiteral("message-cm-gif-catalog"), QStringLiteral("gifs.addToCatalog")};
        case A::removeGifFromCatalog:
            return {QStringLiteral("message-cm-gif-catalog"), QStringLiteral("gifs.removeFromCatalog")};
        case A::choose:
            return {QStringLiteral("message-cm-choose"),
                    QString::fromLatin1(i18n::trKey("message.cm.choose"))};
        case A::copyText:
            return {QStringLiteral("message-cm-copy-text"),
                    QString::fromLatin1(i18n::trKey("message.cm.copyText"))};
        case A::copyLink:
            return {QStringLiteral("message-cm-copy-link"),
                    QString::fromLatin1(i18n::trKey("message.cm.copyLink"))};
        case A::pin:
            return {QStringLiteral("message-cm-pin"), QString::fromLatin1(i18n::trKey("chat.action.pin"))};
        case A::unpin:
            return {QStringLiteral("message-cm-pin"), QString::fromLatin1(i18n::trKey("chat.action.unpin"))};
        case A::selectText:
            return {QStringLiteral("message-cm-select"), QStringLiteral("message.cm.select")};
        case A::selectAll:
            return {QStringLiteral("message-cm-select-all"), QStringLiteral("message.cm.selectAll")};
        case A::viewReactions:
            return {QStringLiteral("message-cm-view-reactions"),
                    QString::fromLatin1(i18n::trKey("message.cm.viewReactions"))};
        case A::edit:
            return {QStringLiteral("message-cm-edit"), QString::fromLatin1(i18n::trKey("message.cm.edit"))};
        case A::report:
            return {QStringLiteral("message-cm-report"), QString::fromLatin1(i18n::trKey("report.action"))};
        case A::remove:
            return {QStringLiteral("message-cm-delete"),
                    QString::fromLatin1(i18n::trKey("chat.action.delete")), true};
        case A::retry:
            return {QStringLiteral("message-cm-retry"), QString::fromLatin1(i18n::trKey("message.retry"))};
        case A::deleteUnsent:
            return {QStringLiteral("message-cm-delete-unsent"),
                    QString::fromLatin1(i18n::trKey("chat.action.delete")), true};
        case A::separator:
            break;
    }
    throw std::logic_error("message menu: a line, not a row");
}

bool canEditMessage(const conversations::UiMessage& m, const std::optional<QString>& myId) {
    // A sticker and a GIF message carry nothing to edit.
    const bool gif = std::any_of(m.attachments.begin(), m.attachments.end(),
                                 [](const contracts::AttachmentPayload& a) { return a.gif; });
    // Nor a call's entry, a notice or a card: only a text message is the user's to edit.
    // Nor a safe message that did not open.
    return myId && m.authorId == *myId && m.sendState == conversations::MessageSendState::sent &&
           m.kind == conversations::message_kind::ordinary && !m.sticker() && !gif &&
           !conversations::isSealedUnreadable(m.content);
}

bool canDeleteMessage(const conversations::UiMessage& m, const std::optional<QString>& myId,
                      bool managesMessages) {
    return myId && (m.authorId == *myId || managesMessages);
}

bool canPinMessage(const conversations::UiMessage& m, const std::optional<QString>& myId, bool vault,
                   bool channelFeed, bool managesMessages) {
    if (vault) return false;
    if (myId && m.authorId == *myId) return true;
    if (!channelFeed) return true;
    return myId && managesMessages;
}

MessageMenuConditions menuConditionsFor(const MessageMenuInput& in, bool mobileShell) {
    const conversations::UiMessage& m = in.message;
    const bool card = m.kind == conversations::message_kind::card;
    MessageMenuConditions c;
    c.sent = m.sendState == conversations::MessageSendState::sent;
    c.failed = m.sendState == conversations::MessageSendState::failed;
    c.mobileShell = mobileShell;
    c.copySelection = in.selectedText && !in.selectedText->isEmpty();
    c.copyText = !card && !m.content.trimmed().isEmpty() && !conversations::isSealedUnreadable(m.content);
    c.forward = in.onForward && !card;
    c.choose = in.onChoose && !card;
    c.copyLink = static_cast<bool>(in.onCopyLink);
    c.canPin = in.canPin;
    c.pinned = m.pinned;
    // The phone's lifted menu selects in the lifted text instead of a sheet.
    c.selectTextAllowed = in.notSafe && !(mobileShell && in.phoneRect);
    c.viewReactions = in.onViewReactions && !m.reactions.empty();
    c.edit = in.canEdit && !card;
    c.report = static_cast<bool>(in.onReport);
    c.remove = in.canDelete;
    c.retry = static_cast<bool>(in.onRetry);
    c.deleteUnsent = static_cast<bool>(in.onDeleteUnsent);
    if (m.sticker() && in.onFave) c.faveState = in.stickerFaved;
    c.openPack = m.sticker() && in.onOpenPack;
    c.copySticker = m.sticker() && in.onCopySticker;
    if (in.gifMenu) {
        c.gif = true;
        if (in.gifMenu->onToggleSaved) c.gifSaved = in.gifMenu->saved;
        if (in.gifMenu->onToggleCatalog) c.gifCatalog = in.gifMenu->inCatalog;
    }
    return c;
}

namespace {

using StripLook = MessageMenuMetrics::StripLook;

// One cell: an emoji (or the plus icon) on a rounded square.
class StripCell : public ui::ChromeButton {
public:
    StripCell(QString emoji, const StripLook& look, QWidget* parent)
        : ui::ChromeButton(parent), emoji_(std::move(emoji)), look_(look) {
        setFixedSize(look.cell, look.cell);
        setRadius(look.radius);
        if (look.filled)
            setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        ui::ChromeButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& tokens = ui::tokensOf(this);
        if (emoji_.isEmpty()) {
            ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::plus, MessageMenuMetrics::plusIcon,
                             tokens.step(200));
            return;
        }
        ui::paintText(p, QRectF(rect()).adjusted(0, look_.glyphTop, 0, 0), emoji_,
                      ui::TextStyle::of(look_.glyph, 400, 1.0).lines(1).aligned(Qt::AlignHCenter),
                      tokens.text);
    }

private:
    QString emoji_;
    StripLook look_;
};

// The phone's strip floats: its own rounded ground and border.
class FloatingStrip : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintRoundedBox(painter, QRectF(rect()), MessageMenuMetrics::floatingRadius, t.surface,
                            t.divider);
    }
};

int fillStrip(QWidget* strip, const StripLook& look, const QStringList& emoji,
              const std::function<void(const QString&)>& onPick, const std::function<void()>& onMore,
              const QString& moreLabel) {
    strip->setObjectName(QStringLiteral("reaction-strip"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(look.padX, look.padY, look.padX, look.padY);
    row->setSpacing(look.spacing);
    int cells = 0;
    for (const QString& e : emoji) {
        auto* cell = new StripCell(e, look, strip);
        cell->setObjectName(QStringLiteral("reaction-strip:") + e);
        cell->setAccessibleName(e);
        cell->setOnTap([onPick, e] {
            if (onPick) onPick(e);
        });
        row->addWidget(cell);
        ++cells;
    }
    if (onMore) {
        auto* more = new StripCell(QString(), look, strip);
        more->setObjectName(QStringLiteral("reaction-strip-more"));
        more->setAccessibleName(moreLabel);
        more->setOnTap(onMore);
        row->addWidget(more);
        ++cells;
    }
    return cells;
}

}  // namespace

QWidget* makeReactionStrip(const QStringList& emoji, std::function<void(const QString&)> onPick,
                           std::function<void()> onMore, const QString& moreLabel) {
    auto* strip = new QWidget;
    fillStrip(strip, MessageMenuMetrics::sheetStrip, emoji, onPick, onMore, moreLabel);
    strip->setFixedHeight(MessageMenuMetrics::sheetStripHeight);
    static_cast<QHBoxLayout*>(strip->layout())->addStretch(1);
    return strip;
}

QWidget* makePhoneReactionStrip(const QStringList& emoji, std::function<void(const QString&)> onPick,
                                std::function<void()> onMore, const QString& moreLabel) {
    auto* strip = new FloatingStrip;
    const int cells = fillStrip(strip, MessageMenuMetrics::phoneStrip, emoji, onPick, onMore, moreLabel);
    const StripLook& l = MessageMenuMetrics::phoneStrip;
    strip->setFixedSize(2 * l.padX + cells * l.cell + std::max(0, cells - 1) * l.spacing,
                        l.cell + 2 * l.padY);
    return strip;
}

std::vector<MessageMenuAction> phoneMenuRows(const std::vector<MessageMenuAction>& actions,
                                             const QString& selected, bool coversAll) {
    std::vector<A> out;
    const bool some = !selected.trimmed().isEmpty();
    if (some) {
        out.push_back(A::copySelection);
        if (!coversAll) out.push_back(A::selectAll);
    }
    for (A a : actions)
        if (!(some && a == A::copySelection)) out.push_back(a);
    return out;
}

namespace {

using MenuM = MessageMenuMetrics;

// The phone menu's card: raised surface, 1 px line border, rounded, the rows in a scroll-hint box.
class PhoneCard : public QWidget {
public:
    PhoneCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("message-menu"));
        setFixedWidth(int(MenuM::cardWidth));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(MenuM::cardBorder, MenuM::cardVertical, MenuM::cardBorder,
                                    MenuM::cardVertical);
    }
    void setRows(QWidget* rows, std::vector<ui::MenuScrollHint::Extent> extents) {
        // The old rows may be running the tap that changed them: out of the card now, deleted later.
        if (scroll_) {
            scroll_->hide();
            scroll_->setParent(nullptr);
            scroll_->deleteLater();
        }
        scroll_ = new ui::MenuScrollHint(rows, false, std::move(extents), this);
        column_->addWidget(scroll_);
        scroll_->show();
    }
    int heightWithin(int max) const {
        constexpr int frame = 2 * MenuM::cardVertical;
        return (scroll_ ? scroll_->heightWithin(std::max(0, max - frame)) : 0) + frame;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintRoundedBox(painter, QRectF(rect()), MenuM::cardRadius, t.surface, t.divider);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    QVBoxLayout* column_;
    QPointer<ui::MenuScrollHint> scroll_;
};

// The page of the phone menu: the dimmed screen with the bubble's hole, the strip above the bubble and the
// card below it; a press elsewhere dismisses.
class PhonePage : public QWidget {
public:
    PhonePage(ui::Layer* layer, QRectF anchor, bool alignEnd, const QString& dismissLabel)
        : layer_(layer), anchor_(anchor), alignEnd_(alignEnd) {
        // The page is the barrier: a press on it closes the menu, which assistive tools announce.
        setObjectName(QStringLiteral("message-menu-barrier"));
        setAccessibleName(dismissLabel);
        dim_ = new ui::PhoneHoleDim(anchor, MenuM::dim, this);
        card_ = new PhoneCard(this);
    }
    PhoneCard* card() const { return card_; }
    void setStrip(QWidget* strip) {
        strip_ = strip;
        strip_->setParent(this);
        strip_->show();
    }
    void setKeyboard(qreal keyboard) {
        keyboard_ = keyboard;
        place();
    }
    void place() {
        const QSizeF screen = size();
        dim_->setGeometry(rect());
        std::optional<QRectF> stripRect;
        if (strip_) {
            ui::PhoneMenuLayout above{.anchor = anchor_,
                                      .place = ui::PhoneMenuPlace::above,
                                      .width = MenuM::stripWidth,
                                      .gap = MenuM::phoneGap,
                                      .alignEnd = alignEnd_,
                                      .keyboard = keyboard_};
            const QPointF at = above.position(screen, QSizeF(MenuM::stripWidth, MenuM::stripHeight));
            const qreal x = alignEnd_ ? at.x() + MenuM::stripWidth - strip_->width() : at.x();
            stripRect = QRectF(QPointF(x, at.y()), QSizeF(strip_->size()));
            strip_->setGeometry(stripRect->toRect());
        }
        // A strip that had no room above stands below the bubble: the card goes below both.
        const QRectF over =
            stripRect && stripRect->top() > anchor_.top() ? stripRect->united(anchor_) : anchor_;
        ui::PhoneMenuLayout below{
            .anchor = over,
            .place = ui::PhoneMenuPlace::below,
            .width = MenuM::cardWidth,
            .gap = MenuM::phoneGap,
            .alignEnd = alignEnd_,
            .avoid = stripRect ? std::optional<QRectF>(stripRect->united(anchor_)) : std::nullopt,
            .keyboard = keyboard_,
            .fitRoom = true};
        const int h = card_->heightWithin(int(below.maxHeight(screen)));
        const QPointF at = below.position(screen, QSizeF(MenuM::cardWidth, h));
        card_->setGeometry(QRectF(at, QSizeF(MenuM::cardWidth, h)).toRect());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintRingShadow(painter, QRectF(card_->geometry()), MenuM::cardRadius, t.smallShadow);
        if (strip_)
            ui::paintRingShadow(painter, QRectF(strip_->geometry()), MenuM::floatingRadius, t.smallShadow);
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (card_->geometry().contains(e->position().toPoint())) return;
        if (strip_ && strip_->geometry().contains(e->position().toPoint())) return;
        if (layer_) layer_->close();
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }

private:
    QPointer<ui::Layer> layer_;
    QRectF anchor_;
    bool alignEnd_;
    qreal keyboard_ = 0;
    ui::PhoneHoleDim* dim_;
    PhoneCard* card_;
    QPointer<QWidget> strip_;
};

class PhoneMenuLayer : public ui::Layer {
public:
    PhoneMenuLayer() : ui::Layer(QStringLiteral("message-menu"), false) {}
    void setHole(ui::PointerHole* hole) { hole_ = hole; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (hole_) hole_->setGeometry(rect());
    }

private:
    QPointer<ui::PointerHole> hole_;
};

struct PhoneMenuRow {
    A action;
    MessageMenuRowSpec spec;
    QString label;
    std::function<void()> run;
};

}  // namespace

namespace {

ui::Layer* showPhoneMessageMenu(QWidget* context, const i18n::Translator& tr, const MessageMenuInput& input,
                                std::vector<A> actions, std::map<A, std::function<void()>> callbacks,
                                bool strip, std::function<void()> onClosed) {
    ui::LayerHost& host = ui::envOf(context).layers();
    auto* layer = new PhoneMenuLayer;
    const QRectF anchor = ui::overlayRect(&host, QRectF(*input.phoneRect));
    auto* page = new PhonePage(layer, anchor, input.mineSide, tr.t("common.dismiss"));
    auto* hole = new ui::PointerHole(
        page, input.liftedTextRect ? input.liftedTextRect : ui::PointerHole::HoleProvider(), layer);
    layer->setHole(hole);
    host.push(layer);
    ui::detail::menuOpened();
    QObject::connect(layer, &ui::Layer::closed, layer, [onClosed] {
        ui::detail::menuClosed();
        if (onClosed) onClosed();
    });
    QPointer<ui::Layer> open(layer);
    QPointer<ui::LiftedSelection> lifted(input.liftedSelection);
    // The lifted text's selection and select-all.
    callbacks[A::selectAll] = [lifted] {
        if (lifted) lifted->selectAll();
    };
    auto build = [=, tr = tr]() mutable {
        if (!open) return;
        const std::vector<A> rows =
            lifted ? phoneMenuRows(actions, lifted->text(), lifted->coversAll()) : actions;
        std::vector<QWidget*> widgets;
        std::vector<ui::MenuScrollHint::Extent> extents;
        for (A a : rows) {
            if (a == A::separator) {
                widgets.push_back(ui::makePhoneMenuDivider());
                extents.push_back({false, 9});
                continue;
            }
            const MessageMenuRowSpec spec = messageMenuRow(a);
            auto run = callbacks[a];
            // The rows follow the selection, so the text at hand is the one to copy (closing the menu
            // lowers the text and clears its selection before the copy runs).
            if (a == A::copySelection && lifted)
                run = [copy = input.onCopyLifted, text = lifted->text()] {
                    if (copy) copy(text);
                };
            ui::PhoneMenuItemSetup item;
            item.label = menuRowLabel(a, spec, input.message, tr);
            item.icon = iconOf(a);
            item.danger = spec.danger;
            item.key = spec.key;
            if (!spec.noteKey.isEmpty()) {
                item.note = tr.t(spec.noteKey);
                item.noteKey = spec.noteElementKey;
            }
            if (a == A::selectAll)
                item.onTap = [run] {
                    if (run) run();  // the menu stays open
                };
            else
                item.onTap = [open, run] {
                    if (open) open->close();
                    if (run) run();
                };
            QWidget* row = ui::makePhoneMenuItem(item);
            widgets.push_back(row);
            extents.push_back({true, qreal(row->minimumHeight())});
        }
        page->card()->setRows(ui::makePhoneMenuColumn(widgets), std::move(extents));
        page->place();
    };
    build();
    if (lifted) QObject::connect(lifted, &ui::LiftedSelection::changed, layer, build);
    if (strip) {
        const auto onReact = input.onReact;
        const auto onMore = input.onMoreReactions;
        page->setStrip(makePhoneReactionStrip(
            input.reactionOffer,
            [open, onReact](const QString& emoji) {
                if (open) open->close();
                if (onReact) onReact(emoji);
            },
            onMore ? std::function<void()>([open, onMore] {
                if (open) open->close();
                onMore();
            })
                   : std::function<void()>(),
            tr.t("message.hover.react")));
    }
    page->setKeyboard(ui::phoneInsetsOf(context).keyboard);
    if (auto* scope = ui::findPhoneKeyboardScope(context)) {
        QPointer<PhonePage> placed(page);
        QObject::connect(scope, &ui::PhoneKeyboardScope::insetsChanged, layer, [placed, scope] {
            if (placed) placed->setKeyboard(scope->insets().keyboard);
        });
    }
    hole->setGeometry(layer->rect());
    hole->show();
    page->place();
    return layer;
}

}  // namespace

ui::Layer* showMessageContextMenu(QWidget* context, const i18n::Translator& tr, MessageMenuInput input,
                                  std::function<void()> onClosed) {
    const bool mobile = context && platform::isMobileShell(context);
    const std::vector<A> actions = messageMenuActions(menuConditionsFor(input, mobile));
    if (!context || actions.empty()) {
        if (onClosed) onClosed();
        return nullptr;
    }
    std::map<A, std::function<void()>> callbacks{
        {A::copySelection, input.onCopySelection},
        {A::reply, input.onReply},
        {A::forward, input.onForward},
        {A::choose, input.onChoose},
        {A::copyText, input.onCopyText},
        {A::copyLink, input.onCopyLink},
        {A::pin, input.onPinToggle},
        {A::unpin, input.onPinToggle},
        {A::viewReactions, input.onViewReactions},
        {A::edit, input.onEdit},
        {A::report, input.onReport},
        {A::remove, input.onDelete},
        {A::retry, input.onRetry},
        {A::deleteUnsent, input.onDeleteUnsent},
        {A::faveSticker, input.onFave},
        {A::unfaveSticker, input.onFave},
        {A::openPack, input.onOpenPack},
        {A::copySticker, input.onCopySticker},
        {A::selectText, input.onSelectText},
    };
    if (input.gifMenu) {
        callbacks[A::saveGif] = callbacks[A::unsaveGif] = input.gifMenu->onToggleSaved;
        callbacks[A::copyGif] = input.gifMenu->onCopy;
        callbacks[A::downloadGif] = input.gifMenu->onDownload;
        callbacks[A::addGifToCatalog] = callbacks[A::removeGifFromCatalog] = input.gifMenu->onToggleCatalog;
    }
    struct Row {
        A action;
        MessageMenuRowSpec spec;
        QString label;
        std::function<void()> run;
        QString note;
    };
    std::vector<Row> rows;
    for (A a : actions) {
        if (a == A::separator) {
            rows.push_back({a, {}, {}, {}, {}});
            continue;
        }
        MessageMenuRowSpec spec = messageMenuRow(a);
        QString label = menuRowLabel(a, spec, input.message, tr);
        const QString note = spec.noteKey.isEmpty() ? QString() : tr.t(spec.noteKey);
        rows.push_back({a, spec, label, callbacks[a], note});
    }
    ui::MenuOptions options;
    if (input.anchorRect) {
        options.anchorRect = QRectF(*input.anchorRect);
        options.align = ui::AnchoredAlign::end;
    } else if (input.globalPosition) {
        options.globalPosition = QPointF(*input.globalPosition);
    }
    options.width = MessageMenuMetrics::width;
    // An existing text selection survives the menu: it does not take the keyboard focus then.
    options.requestFocus = !(input.selectedText && !input.selectedText->isEmpty());
    // On the mobile shell a sent message's menu starts with the reaction strip.
    const bool strip = mobile && input.message.sendState == conversations::MessageSendState::sent &&
                       input.onReact && input.reactionsOn && !input.reactionOffer.isEmpty();
    if (mobile && input.phoneRect) {
        const bool phoneStrip = input.message.sendState == conversations::MessageSendState::sent &&
                                input.onReact && input.reactionsOn && !input.reactionOffer.isEmpty();
        return showPhoneMessageMenu(context, tr, input, actions, std::move(callbacks), phoneStrip,
                                    std::move(onClosed));
    }
    const QStringList offer = input.reactionOffer;
    const auto onReact = input.onReact;
    const auto onMore = input.onMoreReactions;
    const QString moreLabel = tr.t("message.hover.react");
    ui::Layer* layer = ui::openAdaptiveMenu(
        context,
        [rows, strip, offer, onReact, onMore, moreLabel](ui::Layer& menu) {
            ui::Layer* open = &menu;
            std::vector<QWidget*> widgets;
            if (strip) {
                widgets.push_back(makeReactionStrip(
                    offer,
                    [open, onReact](const QString& emoji) {
                        open->close();
                        if (onReact) onReact(emoji);
                    },
                    onMore ? std::function<void()>([open, onMore] {
                        open->close();
                        onMore();
                    })
                           : std::function<void()>(),
                    moreLabel));
                widgets.push_back(ui::contextMenuSeparator());
            }
            for (const Row& r : rows) {
                if (r.action == A::separator) {
                    widgets.push_back(ui::contextMenuSeparator());
                    continue;
                }
                ui::MenuItem item;
                item.label = r.label;
                item.icon = iconOf(r.action);
                item.danger = r.spec.danger;
                item.key = r.spec.key;
                item.note = r.note;
                item.noteKey = r.spec.noteElementKey;
                item.size = ui::ContextMenuItemSize::message;
                auto run = r.run;
                item.onTap = [open, run] {
                    open->close();
                    if (run) run();
                };
                widgets.push_back(ui::contextMenuItem(item));
            }
            return widgets;
        },
        options);
    if (layer && onClosed) QObject::connect(layer, &ui::Layer::closed, layer, [onClosed] { onClosed(); });
    return layer;
}

}  // namespace talemo::chat
