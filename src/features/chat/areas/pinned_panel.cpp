#include "features/chat/areas/pinned_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/areas/chat_area_metrics.h"
#include "features/chat/areas/header_panel_card.h"
#include "features/chat/areas/pinned_bar.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/servers/server_display_names.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

namespace {

// A row's bottom line.
class RowDivider : public QWidget {
public:
    explicit RowDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tokensOf(this).divider);
    }
};

const char* kPanelName = "pins-panel-layer";
using Pins = PinnedPanelMetrics;

}  // namespace

PinnedPanel::PinnedPanel(QString conversationId, bool directChat, QWidget* anchor, QWidget* window)
    : TitleBarPanel(window, anchor), conversationId_(std::move(conversationId)), directChat_(directChat) {
    setObjectName(QString::fromLatin1(kPanelName));
    anchorRect_ = anchor ? ui::globalRectOf(anchor) : QRectF();
    card_ = new HeaderPanelCard(this);
    card_->setObjectName(QStringLiteral("pins-panel"));
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(Pins::border, Pins::border, Pins::border, Pins::border);
    column->setSpacing(0);
    auto* head = new QWidget(card_);
    head->setFixedHeight(Pins::headHeight);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(Pins::headLeft, Pins::headInset, Pins::headInset, Pins::headInset);
    auto* title =
        new ui::TextBox({}, ui::TextStyle::of(Pins::titleText, 500).lines(1).ink(ui::Ink::text), head);
    title->setObjectName(QStringLiteral("pins-title"));
    headRow->addWidget(title, 1, Qt::AlignVCenter);
    auto* close = new ui::ChromeButton(head);
    close->setObjectName(QStringLiteral("pins-close"));
    close->setRadius(Pins::closeRadius);
    close->setFixedSize(Pins::close, Pins::close);
    auto* x = new ui::AppIcon(ui::AppIconName::x, Pins::closeIcon, std::nullopt, close);
    x->setInk(ui::Ink::n400);
    x->setFixedSize(Pins::closeIcon, Pins::closeIcon);
    close->contentLayout()->setContentsMargins(Pins::closePadding, Pins::closePadding, Pins::closePadding,
                                               Pins::closePadding);
    close->contentLayout()->addWidget(x);
    close->setOnTap([this] { this->close(); });
    headRow->addWidget(close, 0, Qt::AlignVCenter);
    column->addWidget(head);
    column->addWidget(new RowDivider(card_));
    body_ = new QWidget(card_);
    new QVBoxLayout(body_);
    body_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body_, 1);

    const bool dm = directChat_;
    watch(state::select(conversations::messagesControllerProvider,
                        [dm](const conversations::MessagesState& s) { return pinsOf(s, dm); }));
    watch(i18n::translatorProvider);
    watch(servers::serverDisplayNamesProvider);
    watch(shell_slots::rootRouteWatchProvider);
    watch(state::select(view::viewControllerProvider, &openConversationViewKey));
    openView_ = openConversationViewKey(read(view::viewControllerProvider));

    openPanel();
    refresh();
}

PinnedPanel::~PinnedPanel() = default;

PinnedPanel* PinnedPanel::openIn(const QWidget* window) {
    if (!window) return nullptr;
    for (auto* panel :
         window->findChildren<PinnedPanel*>(QString::fromLatin1(kPanelName), Qt::FindDirectChildrenOnly))
        if (!panel->closing()) return panel;
    return nullptr;
}

void PinnedPanel::toggle(state::ProviderContainer& container, QWidget* anchor) {
    QWidget* window = anchor ? anchor->window() : nullptr;
    if (!window) return;
    if (auto* open = openIn(window)) {
        open->close();
        return;
    }
    const std::optional<PanelConversation> open =
        panelConversationOf(container.read(view::viewControllerProvider),
                            container.read(conversations::messagesControllerProvider));
    if (!open) return;
    new PinnedPanel(open->id, open->directChat, anchor, window);
}

void PinnedPanel::close() {
    closePanel();
}

void PinnedPanel::refresh() {
    if (closing()) return;
    const shell_slots::RootOverlayKind overlay = read(shell_slots::rootRouteWatchProvider);
    if (overlay == shell_slots::RootOverlayKind::menu || overlay == shell_slots::RootOverlayKind::dialog) {
        // A menu or dialog over the title bar closes the panel after that frame.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (openConversationViewKey(read(view::viewControllerProvider)) != openView_) {
        close();
        return;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (auto* title = card_->findChild<ui::TextBox*>(QStringLiteral("pins-title")))
        title->setText(tr.t("pinnedMessages"));
    if (auto* close = card_->findChild<ui::ChromeButton*>(QStringLiteral("pins-close")))
        close->setTooltip(tr.t("common.close"));
    rebuildRows();
    place();
}

// What one pinned row shows: a row whose look is unchanged is kept as it is (its hover survives a pin
// added or removed elsewhere in the list).
struct PinRowLook {
    QString id, authorId, author, avatarUrl, time, preview;
    bool own = false;
    friend bool operator==(const PinRowLook&, const PinRowLook&) = default;
};

void PinnedPanel::rebuildRows() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const conversations::MessagesState now = read(conversations::messagesControllerProvider);
    const auto& pins = pinsOf(now, directChat_);
    if (!scroll_) {
        // Both faces are made once; one of them shows.
        auto* layout = static_cast<QVBoxLayout*>(body_->layout());
        emptyHint_ = new ui::TextBox(QString(),
                                     ui::TextStyle::of(Pins::emptyText, 400, Pins::emptyLineHeight)
                                         .ink(ui::Ink::n400)
                                         .aligned(Qt::AlignHCenter),
                                     body_);
        emptyHint_->setObjectName(QStringLiteral("pins-empty"));
        auto body = makeHeaderPanelBody(body_, layout, emptyHint_, Pins::emptyPadding,
                                        QStringLiteral("pins-list"), 0);
        emptyWrap_ = body.emptyWrap;
        scroll_ = body.scroll;
        rows_ = std::move(body.rows);
    }
    emptyWrap_->setVisible(pins.empty());
    scroll_->setVisible(!pins.empty());
    emptyHint_->setText(tr.t(directChat_ ? i18n::trKey("pinned.emptyChat") : i18n::trKey("pinned.empty")));
    QWidget* list = scroll_->widget();
    const PinNames names = pinNamesOf(container(), directChat_);
    const auto auth = read(accounts::authControllerProvider);
    const std::optional<QString> selfId = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    const QString unpinTip = tr.t("chat.action.unpin");
    rows_->begin();
    for (const auto& pin : pins) {
        PinRowLook look{pin.id,
                        pin.authorId,
                        pinAuthorName(pin, names),
                        net::mediaObjectUrlIn(container(), pin.authorAvatarId),
                        ui::formatChatListTime(tr, pin.createdAt),
                        pinPreviewText(pin, names, tr),
                        selfId && pin.authorId == *selfId};
        rows_->put(QStringLiteral("pins-row:") + pin.id, look, [&] { return makeRow(look, unpinTip, list); });
        rows_->put(QStringLiteral("pins-divider:") + pin.id, 0, [list] { return new RowDivider(list); });
    }
    rows_->end();
}

QWidget* PinnedPanel::makeRow(const PinRowLook& look, const QString& unpinTip, QWidget* list) {
    auto* row = new ui::ChromeButton(list);
    row->setObjectName(QStringLiteral("pins-row:") + look.id);
    row->setRadius(0);
    row->setFeedback(ui::ChromeFeedback::underlay);
    const QString id = look.id;
    row->setOnTap([this, id] { openPin(id); });
    auto* line = row->contentLayout();
    line->setContentsMargins(Pins::rowLeft, Pins::rowVertical, Pins::rowRight, Pins::rowVertical);
    line->setSpacing(Pins::rowSpacing);
    ui::AvatarSpec author;
    author.imageUrl = look.avatarUrl;
    author.name = look.author;
    author.userId = look.authorId;
    const PanelRowHead head = addPanelRowHead(row, line, std::move(author), look.time, look.own,
                                              {.avatar = Pins::rowAvatar,
                                               .lineGap = Pins::rowLineGap,
                                               .topGap = Pins::rowTopGap,
                                               .nameText = Pins::nameText,
                                               .timeText = Pins::timeText,
                                               .otherInk = ui::Ink::n300,
                                               .nameFills = true});
    head.name->setObjectName(QStringLiteral("pins-author"));
    ui::TextBox* time = head.time;
    time->setObjectName(QStringLiteral("pins-time"));
    auto* unpinButton = new ui::ChromeButton(row);
    unpinButton->setObjectName(QStringLiteral("pins-unpin"));
    unpinButton->setRadius(Pins::unpinRadius);
    unpinButton->setFixedSize(Pins::unpin, Pins::unpin);
    unpinButton->setTooltip(unpinTip);
    auto* slash = new ui::AppIcon(ui::AppIconName::pushPinSlash, Pins::unpinIcon, std::nullopt, unpinButton);
    slash->setInk(ui::Ink::n300);
    slash->setFixedSize(Pins::unpinIcon, Pins::unpinIcon);
    unpinButton->contentLayout()->setContentsMargins(Pins::unpinPadding, Pins::unpinPadding,
                                                     Pins::unpinPadding, Pins::unpinPadding);
    unpinButton->contentLayout()->addWidget(slash);
    unpinButton->setOnTap([this, id] { unpin(id); });
    unpinButton->hide();
    auto* preview = new ui::TextBox(look.preview,
                                    ui::TextStyle::of(Pins::previewText, 400, Pins::previewLineHeight)
                                        .lines(Pins::previewLines)
                                        .ink(ui::Ink::text),
                                    row);
    preview->setObjectName(QStringLiteral("pins-preview"));
    head.column->addWidget(preview);
    // The unpin button takes the time's place while the row is hovered: it lies over the time's end, outside
    // the layout, so the row keeps its height (the button is taller than the line) and the name its room.
    QSizePolicy timePolicy = time->sizePolicy();
    timePolicy.setRetainSizeWhenHidden(true);
    time->setSizePolicy(timePolicy);
    QPointer<QWidget> timeBox(time), unpinBox(unpinButton);
    row->setOnState([timeBox, unpinBox](const ui::ChromeState& s) {
        if (!timeBox || !unpinBox) return;
        if (s.hovered) {
            const QRect slot = timeBox->geometry();
            unpinBox->move(slot.right() + 1 - Pins::unpin, slot.center().y() + 1 - Pins::unpin / 2);
            unpinBox->raise();
        }
        unpinBox->setVisible(s.hovered);
        timeBox->setVisible(!s.hovered);
    });
    return row;
}

void PinnedPanel::place() {
    const QRectF anchor = ui::overlayRect(this, anchorRect_);
    const qreal maxHeight =
        std::max<qreal>(0, height() - (anchor.bottom() + Pins::anchorGap) - Pins::bottomRoom);
    // Shrink-wrapped: the head and the rows (or the hint) as tall as they need, up to the room below the
    // anchor. Rows wrap their previews, so their height follows the width.
    const int inner = static_cast<int>(ui::headerPanelLayout(anchorRect_).width) - 2 * Pins::border;
    const int content = headerPanelContentHeight(scroll_, emptyWrap_, inner);
    placeHeaderPanelCard(this, card_, anchorRect_, 2 * Pins::border + Pins::headHeight + 1 + content,
                         maxHeight);
}

void PinnedPanel::openPin(const QString& messageId) {
    auto& controller = container().read(conversations::messagesControllerProvider.notifier());
    const QString conversation = conversationId_;
    close();
    state::spawnFor(this)(controller.jumpToMessage(conversation, messageId), QStringLiteral("pinned open"));
}

void PinnedPanel::unpin(const QString& messageId) {
    auto& controller = container().read(conversations::messagesControllerProvider.notifier());
    // The server decides; a refusal puts the pin back (the controller restores the list) and says nothing.
    auto run = [](QCoro::Task<> task) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception& error) {
            logging::AppLogger::root().warning(QStringLiteral("messages unpin.error: ") +
                                               QString::fromUtf8(error.what()));
        }
    };
    state::spawnFor(this)(run(controller.setPinned(messageId, false, conversationId_)),
                          QStringLiteral("pinned unpin"));
}

}  // namespace talemo::chat
