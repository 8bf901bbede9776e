#include "features/messages/actions/message_menu.h"

#include <QHBoxLayout>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <stdexcept>

#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::messages {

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
            return {QStringLiteral("message-cm-download-gif"), QStringLiteral("gifs.download")};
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

bool canEditMessage(const UiMessage& m, const std::optional<QString>& myId) {
    return myId && m.authorId == *myId && m.sendState == MessageSendState::sent && !m.sticker;
}

bool canDeleteMessage(const UiMessage& m, const std::optional<QString>& myId, bool managesMessages) {
    return myId && (m.authorId == *myId || managesMessages);
}

bool canPinMessage(const UiMessage& m, const std::optional<QString>& myId, bool vault, bool channelFeed,
                   bool managesMessages) {
    if (vault) return false;
    if (myId && m.authorId == *myId) return true;
    if (!channelFeed) return true;
    return myId && managesMessages;
}

MessageMenuConditions menuConditionsFor(const MessageMenuInput& in, bool mobileShell) {
    const UiMessage& m = in.message;
    const bool card = m.kind == 3;
    MessageMenuConditions c;
    c.sent = m.sendState == MessageSendState::sent;
    c.failed = m.sendState == MessageSendState::failed;
    c.mobileShell = mobileShell;
    c.copySelection = in.selectedText && !in.selectedText->isEmpty();
    c.copyText = !card && !m.content.trimmed().isEmpty();
    c.forward = in.onForward && !card;
    c.choose = in.onChoose && !card;
    c.copyLink = static_cast<bool>(in.onCopyLink);
    c.canPin = in.canPin;
    c.pinned = m.pinned;
    c.selectTextAllowed = in.notSafe;
    c.viewReactions = in.onViewReactions && !m.reactions.empty();
    c.edit = in.canEdit && !card;
    c.report = static_cast<bool>(in.onReport);
    c.remove = in.canDelete;
    c.retry = static_cast<bool>(in.onRetry);
    c.deleteUnsent = static_cast<bool>(in.onDeleteUnsent);
    if (m.sticker && in.onFave) c.faveState = in.stickerFaved;
    c.openPack = m.sticker && in.onOpenPack;
    c.copySticker = m.sticker && in.onCopySticker;
    if (in.gifMenu) {
        c.gif = true;
        if (in.gifMenu->onToggleSaved) c.gifSaved = in.gifMenu->saved;
        if (in.gifMenu->onToggleCatalog) c.gifCatalog = in.gifMenu->inCatalog;
    }
    return c;
}

namespace {

// One cell of the reaction strip: an emoji (or the plus icon) on a rounded square of the line colour.
class StripCell : public ui::ChromeButton {
public:
    StripCell(QString emoji, QWidget* parent) : ui::ChromeButton(parent), emoji_(std::move(emoji)) {
        setFixedSize(44, 44);
        setRadius(14);
        setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        ui::ChromeButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& tokens = ui::tokensOf(this);
        if (emoji_.isEmpty()) {
            ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::plus, 20, tokens.step(200));
            return;
        }
        ui::paintText(p, QRectF(rect()).adjusted(0, 6, 0, 0), emoji_,
                      ui::TextStyle::of(26, 400, 1.0).lines(1).aligned(Qt::AlignHCenter), tokens.text);
    }

private:
    QString emoji_;
};

}  // namespace

QWidget* makeReactionStrip(const QStringList& emoji, std::function<void(const QString&)> onPick,
                           std::function<void()> onMore, const QString& moreLabel) {
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("reaction-strip"));
    strip->setFixedHeight(56);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(3);
    for (const QString& e : emoji) {
        auto* cell = new StripCell(e, strip);
        cell->setObjectName(QStringLiteral("reaction-strip:") + e);
        cell->setAccessibleName(e);
        cell->setOnTap([onPick, e] {
            if (onPick) onPick(e);
        });
        row->addWidget(cell);
    }
    if (onMore) {
        auto* more = new StripCell(QString(), strip);
        more->setObjectName(QStringLiteral("reaction-strip-more"));
        more->setAccessibleName(moreLabel);
        more->setOnTap(onMore);
        row->addWidget(more);
    }
    row->addStretch(1);
    return strip;
}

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
    };
    std::vector<Row> rows;
    for (A a : actions) {
        if (a == A::separator) {
            rows.push_back({a, {}, {}, {}});
            continue;
        }
        MessageMenuRowSpec spec = messageMenuRow(a);
        QString label = tr.t(spec.labelKey);
        rows.push_back({a, spec, label, callbacks[a]});
    }
    ui::MenuOptions options;
    if (input.anchorRect) {
        options.anchorRect = QRectF(*input.anchorRect);
        options.align = ui::AnchoredAlign::end;
    } else if (input.globalPosition) {
        options.globalPosition = QPointF(*input.globalPosition);
    }
    options.width = 250;
    // An existing text selection survives the menu: it does not take the keyboard focus then.
    options.requestFocus = !(input.selectedText && !input.selectedText->isEmpty());
    // On the mobile shell a sent message's menu starts with the reaction strip.
    const bool strip = mobile && input.message.sendState == MessageSendState::sent && input.onReact &&
                       input.reactionsOn && !input.reactionOffer.isEmpty();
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

}  // namespace talemo::messages
