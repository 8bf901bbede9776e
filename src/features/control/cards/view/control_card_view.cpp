#include "features/control/cards/view/control_card_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_rights.h"
#include "core/i18n/i18n_providers.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/alive_token.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/control/cards/card_rules.h"
#include "features/control/cards/cards_controller.h"
#include "features/control/cards/view/card_delete_flow.h"
#include "features/control/cards/view/card_layout.h"
#include "features/control/cards/view/card_press.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/card_format/card_format.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::control {

using contracts::ControlCardButton;
using contracts::ControlCardField;
using contracts::ControlCardPayload;
using namespace std::chrono_literals;

struct CardWorld {
    CardViewEnv env;
    // The standalone view's own liveness (a world of the message list lives with its account).
    std::shared_ptr<state::Lifetime> own;
};

// The view states of the cards of one list, by message id ("draft" for a preview): the conversation's
// message list keeps it, so a card scrolled away and back, or whose row is made again, shows as it was
// left. A standalone view has its own.
struct CardViewStore {
    std::map<QString, CardViewState> views;
    std::uint64_t revision = 0;

    CardViewState& of(const QString& messageId) { return views[messageId]; }
    void changed() { ++revision; }

    // The card rows of the list. Besides the view state a card's height hangs on the user's level, the
    // control's pressable scenarios and the card's replies. A card on screen follows these itself; for the
    // others one subscription per list asks the list to measure the row again when they change, so the
    // row does not jump as it scrolls in.
    struct Row {
        QString cardId;
        QString controlId;
        int bound = 0;  // live widgets showing the row
    };
    std::map<QString, Row> rows;
    std::function<void(const QString& messageId)> remeasure;
    std::optional<state::ProviderSubscription> following;
    const state::ProviderContainer* followingIn = nullptr;
    ~CardViewStore() {
        if (following) following->close();
    }

    void noteRow(const QString& messageId, const ControlCardPayload& card) {
        Row& row = rows[messageId];
        row.cardId = card.id;
        row.controlId = card.controlId;
    }
    void bound(const QString& messageId, int by) {
        if (auto it = rows.find(messageId); it != rows.end())
            it->second.bound = std::max(0, it->second.bound + by);
    }
    void cardsChanged(const ControlCardsState& before, const ControlCardsState& now);
};

namespace {

// The head of the card menu's phone sheet: the card's tile, name and where it lives.
// The sheet head's tile: the terminal icon on an 8 px rounded square of the panel's darker step.
class CardSheetTile final : public QWidget {
public:
    CardSheetTile() {
        setObjectName(QStringLiteral("control-card-sheet-tile"));
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& tokens = ui::envOf(this).tokens();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tokens.step(800));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::terminalWindow, 19, tokens.step(300));
    }
};

QWidget* cardSheetHead(const QString& name, const QString& where) {
    auto* head = new QWidget;
    head->setObjectName(QStringLiteral("control-card-sheet-head"));
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(14, 2, 14, 10);
    row->setSpacing(12);
    row->addWidget(new CardSheetTile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ui::TextBox(name, ui::TextStyle::of(16, 500).lines(1).ink(ui::Ink::text)));
    texts->addWidget(new ui::TextBox(where, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n500)));
    row->addLayout(texts, 1);
    return head;
}

// The phone sheet's note, where an editor would find the edit item on the desktop.
QWidget* cardPhoneEditNote(const QString& text) {
    auto* note = new QWidget;
    note->setObjectName(QStringLiteral("control-card-menu:phone-edit"));
    note->setMinimumHeight(46);
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(12);
    auto* icon = new ui::AppIcon(ui::AppIconName::desktop, 19);
    icon->setFixedSize(19, 19);
    icon->setInk(ui::Ink::n500);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(new ui::TextBox(text, ui::TextStyle::of(13.5, 400, 1.55).ink(ui::Ink::n500)), 1);
    return note;
}

std::shared_ptr<CardWorld>& installedWorld() {
    static std::shared_ptr<CardWorld> world;
    return world;
}

ControlCardsController& cardsOf(const CardWorld& world) {
    return world.env.container->read(controlCardsControllerProvider.notifier());
}

// The list's one subscription to the cards state, made with its first card row.
void followCards(const std::shared_ptr<CardViewStore>& store, const std::shared_ptr<CardWorld>& world) {
    if (!store->remeasure || !world->env.usable()) return;
    // A list outlives a signed-out account's world: the next world's cards are followed instead.
    if (store->following && store->followingIn == world->env.container) return;
    if (store->following) store->following->close();
    store->followingIn = world->env.container;
    std::weak_ptr<CardViewStore> weakStore = store;
    store->following = world->env.container->listen(
        controlCardsControllerProvider,
        [weakStore](const ControlCardsState* before, const ControlCardsState& now) {
            const auto store = weakStore.lock();
            if (store && before) store->cardsChanged(*before, now);
        });
}

bool sameReplies(const ControlCardsState& a, const ControlCardsState& b, const QString& cardId) {
    const auto x = a.replies.find(cardId);
    const auto y = b.replies.find(cardId);
    const bool hasX = x != a.replies.end() && !x->second.empty();
    const bool hasY = y != b.replies.end() && !y->second.empty();
    if (!hasX || !hasY) return hasX == hasY;
    if (x->second.size() != y->second.size()) return false;
    for (std::size_t i = 0; i < x->second.size(); ++i)
        if (x->second[i].runId != y->second[i].runId || x->second[i].text != y->second[i].text) return false;
    return true;
}

bool samePressable(const QSet<QString>* a, const QSet<QString>* b) {
    if (!a || !b) return a == b;
    return *a == *b;
}

}  // namespace

// Only what a card's height hangs on is compared, and only for the rows no live widget shows: a change the
// cards state makes while a row is off screen (or not yet bound) is never dropped, and a row on screen
// follows it through its own widget.
void CardViewStore::cardsChanged(const ControlCardsState& before, const ControlCardsState& now) {
    if (!remeasure || rows.empty()) return;
    std::vector<QString> changed;
    for (const auto& [messageId, row] : rows) {
        if (row.bound > 0) continue;
        if (before.levelOf(row.controlId) != now.levelOf(row.controlId) ||
            !samePressable(before.pressableOf(row.controlId), now.pressableOf(row.controlId)) ||
            !sameReplies(before, now, row.cardId))
            changed.push_back(messageId);
    }
    const auto ask = remeasure;
    for (const QString& messageId : changed) ask(messageId);
}

class CardBlock : public ui::RowBlock, public std::enable_shared_from_this<CardBlock> {
public:
    struct Spec {
        QString messageId;
        QString conversationId;
        bool pinned = false;
        bool phone = false;
        bool preview = false;
        std::shared_ptr<const ControlCardPayload> card;
        std::shared_ptr<CardViewStore> views;
    };

    CardBlock(std::shared_ptr<CardWorld> world, Spec spec)
        : world_(std::move(world)), spec_(std::move(spec)) {
        if (!spec_.views) spec_.views = std::make_shared<CardViewStore>();
    }

    const Spec& spec() const { return spec_; }
    const std::shared_ptr<CardWorld>& world() const { return world_; }
    const ControlCardPayload& card() const { return *spec_.card; }
    CardViewState& view() const { return spec_.views->of(spec_.messageId); }
    CardViewStore& views() const { return *spec_.views; }

    // What the layout depends on besides the width: the cards state, the view state, the second.
    std::uint64_t stamp() const {
        if (!world_->env.usable()) return 0;
        const std::uint64_t second = std::uint64_t(ui::kitClock().wallNowMs() / 1000);
        const ControlCardsController& cards = cardsOf(*world_);
        const std::uint64_t mono = std::uint64_t(cards.now() / 1000);
        // A refresh wait counts down in its own whole seconds, not the clock's.
        std::uint64_t waitSeconds = 0;
        if (auto it = cards.state().refreshWait.find(spec_.card->id); it != cards.state().refreshWait.end()) {
            const std::int64_t left = it->second - cards.now();
            if (left >= 0) waitSeconds = std::uint64_t(left + 999) / 1000 + 1;
        }
        return (cards.state().revision * 1000003ULL) ^ (spec_.views->revision * 7919ULL) ^ (second << 20) ^
               (mono << 40) ^ (waitSeconds * 0x9E3779B97F4A7C15ULL);
    }

    const CardLayout& layoutFor(qreal width) const {
        const std::uint64_t s = stamp();
        if (cached_ && width == cachedWidth_ && s == cachedStamp_) return *cached_;
        CardLayoutInput in;
        in.card = spec_.card.get();
        in.phone = spec_.phone;
        in.preview = spec_.preview;
        std::optional<i18n::Translator> tr;
        std::optional<QString> level;
        const QSet<QString>* pressable = nullptr;
        const std::vector<contracts::ControlCardReply>* replies = nullptr;
        if (world_->env.usable()) {
            ControlCardsController& cards = cardsOf(*world_);
            const ControlCardsState& st = cards.state();
            tr = world_->env.container->read(i18n::translatorProvider);
            level = st.levelOf(spec_.card->controlId);
            if (!level) level = cards.knownLevel(spec_.card->controlId);
            pressable = st.pressableOf(spec_.card->controlId);
            if (auto it = st.replies.find(spec_.card->id); it != st.replies.end()) replies = &it->second;
            in.presses = &st.presses;
            if (auto it = st.refreshWait.find(spec_.card->id); it != st.refreshWait.end()) {
                const std::int64_t left = it->second - cards.now();
                if (left >= 0) in.refreshWaitLeftMs = left;
            }
            in.monoNowMs = cards.now();
        } else {
            tr = i18n::Translator();
        }
        in.level = level;
        in.pressable = pressable;
        in.replies = replies;
        in.view = &view();
        in.tr = &*tr;
        in.nowMs = ui::kitClock().wallNowMs();
        cached_ = layoutCard(in, width);
        cachedWidth_ = width;
        cachedStamp_ = s;
        return *cached_;
    }

    QSize sizeFor(int width) const override {
        const CardLayout& l = layoutFor(width);
        return QSize(int(std::ceil(l.size.width())), int(std::ceil(l.size.height())));
    }
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override {
        paintCard(painter, layoutFor(rect.width()), tokens, rect.topLeft());
    }
    std::vector<Piece> parts() const override {
        std::vector<Piece> out;
        if (!cached_) return out;
        for (const CardPart& p : cached_->parts) out.push_back({p.key, p.rect.toAlignedRect(), p.text});
        return out;
    }
    QString liveKind() const override { return QStringLiteral("control-card"); }
    QWidget* createLive(QWidget* parent) const override;
    void bindLive(QWidget* widget) const override;
    void unbindLive(QWidget* widget) const override;
    bool rebindsLive() const override { return true; }

private:
    std::shared_ptr<CardWorld> world_;
    Spec spec_;
    mutable std::optional<CardLayout> cached_;
    mutable qreal cachedWidth_ = -1;
    mutable std::uint64_t cachedStamp_ = 0;
};

namespace {

// A transparent pressable spot of the card, keyed as the element it stands for.
class CardSpot : public QWidget {
public:
    explicit CardSpot(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setMouseTracking(true);
    }
    std::function<void()> onTap;
    std::function<void(bool)> onHover;
    // A sideways drag past kSwipeAt, released (the phone's replies).
    std::function<void()> onSwipe;
    // How far the finger has moved sideways while swiping, and 0 when it lets go short of kSwipeAt.
    std::function<void(qreal)> onSwipeMove;
    static constexpr qreal kSwipeAt = 80;
    bool enabled = true;
    // Tooltips of parts of the spot, in its own coordinates (plain text).
    std::vector<std::pair<QRect, QString>> tips;

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip && !tips.empty()) {
            auto* help = static_cast<QHelpEvent*>(e);
            for (const auto& [r, text] : tips)
                if (r.contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), ui::plainToolTip(text), this, r);
                    return true;
                }
            QToolTip::hideText();
            return true;
        }
        return QWidget::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        downAt_ = e->position();
        swiping_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!downAt_ || !onSwipe) return;
        const QPointF d = e->position() - *downAt_;
        if (!swiping_ && std::abs(d.x()) > ui::ContextPress::kTouchSlop && std::abs(d.x()) > std::abs(d.y()))
            swiping_ = true;
        if (swiping_ && onSwipeMove) {
            const auto move = onSwipeMove;
            move(d.x());
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        const std::optional<QPointF> from = std::exchange(downAt_, std::nullopt);
        if (std::exchange(swiping_, false)) {
            if (from && std::abs(e->position().x() - from->x()) >= kSwipeAt && onSwipe) {
                const auto swipe = onSwipe;
                swipe();
            } else if (onSwipeMove) {
                const auto move = onSwipeMove;
                move(0);
            }
            return;
        }
        // A release whose press began elsewhere (on a spot that went while the button was down) is no tap.
        if (from && enabled && onTap && rect().contains(e->position().toPoint())) {
            const auto tap = onTap;  // the tap may rebuild the spots
            tap();
        }
    }
    void enterEvent(QEnterEvent*) override {
        if (onHover) onHover(true);
    }
    void leaveEvent(QEvent*) override {
        if (onHover) onHover(false);
    }

private:
    std::optional<QPointF> downAt_;
    bool swiping_ = false;
};

// Input text: at most 500 characters, without control characters.
QString cleanInput(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f) out += c;
    return out.left(500);
}

const ControlCardField* fieldOf(const ControlCardPayload& card, const QString& id) {
    for (const auto& f : card.fields)
        if (f.id == id) return &f;
    return nullptr;
}

const ControlCardButton* buttonOf(const ControlCardPayload& card, const QString& id) {
    for (const auto& b : card.buttons)
        if (b.id == id) return &b;
    return nullptr;
}

}  // namespace

// A reply's text on the desktop, over its painted form: a drag selects it, Ctrl+C copies, and a secondary
// click offers Copy and Select all. Only the selection is painted here; the card under it paints the text.
class ReplyText : public ui::SelectableText {
public:
    explicit ReplyText(QWidget* parent) : ui::SelectableText({}, ui::TextStyle::of(13.5, 400, 1.45), parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setSelectable(true);
        setFocusPolicy(Qt::ClickFocus);
    }
    void setReply(const QString& text) {
        if (text == text_) return;
        text_ = text;
        std::vector<ui::InlineRun> runs;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) runs.push_back(ui::InlineRun::glue(QStringLiteral("\n")));
            if (!lines[i].isEmpty()) runs.push_back(ui::InlineRun::words(lines[i]));
        }
        setRuns(std::move(runs));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (selection().empty()) return;
        QPainter p(this);
        // Each laid-out word or line end, in reading order; a word's band covers its selected characters.
        const auto& laid = selection().pieces();
        for (int i = 0; i < int(laid.size()); ++i) {
            if (!selection().highlighted(i)) continue;
            const auto& bit = laid[std::size_t(i)];
            QRectF band = bit.box;
            if (!bit.edges.empty()) {
                const auto [from, to] = selection().selectedRange(i);
                band.setLeft(bit.edges[std::size_t(from)]);
                band.setRight(bit.edges[std::size_t(to)]);
            }
            p.fillRect(band, selectionInk());
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        // The secondary button opens the copy menu here, never the message's own menu.
        if (event->button() == Qt::RightButton) {
            event->accept();
            openMenu(event->globalPosition().toPoint());
            return;
        }
        ui::SelectableText::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) return event->accept();
        ui::SelectableText::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        event->accept();
        if (event->reason() != QContextMenuEvent::Mouse) openMenu(event->globalPos());
    }

private:
    static QColor selectionInk() { return QColor(0x80, 0x80, 0x80, 0x80); }
    void openMenu(QPoint globalPos) {
        const ui::Env& env = ui::envOf(this);
        const QString copy = env.text(i18n::trKey("kit.selection.copy"));
        const QString all = env.text(i18n::trKey("kit.selection.selectAll"));
        const bool any = !selection().empty();
        QPointer<ReplyText> self(this);
        ui::MenuOptions options;
        options.width = 220;
        options.anchorRect = QRectF(globalPos, QSizeF(1, 1));
        ui::openAdaptiveMenu(
            this,
            [self, copy, all, any](ui::Layer& menu) {
                ui::Layer* layer = &menu;
                return std::vector<QWidget*>{
                    ui::contextMenuItem({.label = copy,
                                         .onTap =
                                             [layer, self] {
                                                 layer->close();
                                                 if (self) self->copySelection();
                                             },
                                         .icon = ui::AppIconName::copy,
                                         .enabled = any,
                                         .key = QStringLiteral("control-card-reply-menu:copy")}),
                    ui::contextMenuItem({.label = all,
                                         .onTap =
                                             [layer, self] {
                                                 layer->close();
                                                 if (!self) return;
                                                 self->selection().selectAll();
                                                 self->update();
                                             },
                                         .icon = ui::AppIconName::selectionAll,
                                         .key = QStringLiteral("control-card-reply-menu:select-all")})};
            },
            options);
    }
    QString text_;
};

// The live part of a card on screen.
class CardLive : public QWidget {
public:
    explicit CardLive(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("control-card-live"));
    }
    ~CardLive() override { unbind(); }

    void bind(const CardBlock& block) {
        // The block of an earlier binding may be gone already (its row was made again): only what was kept
        // of it is compared.
        const bool sameCard = card_ && card_->id == block.card().id;
        const QString oldConversation = conversation_;
        conversation_ = block.spec().conversationId;
        // Kept while bound: the row that made it may be made again (and drop it) before the next binding.
        keep_ = block.shared_from_this();
        showRow(block.spec().views, block.spec().messageId);
        block_ = &block;
        world_ = block.world();
        card_ = block.spec().card;
        if (!world_->env.usable()) return;
        if (!subscribed_) {
            subscribed_ = true;
            QPointer<CardLive> self(this);
            subscription_ = world_->env.container->listen(
                controlCardsControllerProvider, [self](const ControlCardsState*, const ControlCardsState&) {
                    if (self) self->stateChanged();
                });
            // Back from hidden or minimised: the server may have stopped evaluating, so the watch goes
            // out again after the next frame and its 30 s count starts over.
            visibility_ = world_->env.container->listen(platform::windowVisibilityProvider,
                                                        [self](const bool* before, const bool& shown) {
                                                            if (!self || !self->block_ || !shown) return;
                                                            if (before && *before) return;
                                                            self->startWatching();
                                                        });
        }
        if (!sameCard || oldConversation != block.spec().conversationId || !watchTimer_) startWatching();
        askRights();
        sync();
        schedule();
        // A row laid out before a change of the cards state (off screen) is measured again now.
        lastStamp_ = block.stamp();
    }

    void unbind() {
        subscription_.close();
        subscription_ = {};
        visibility_.close();
        visibility_ = {};
        subscribed_ = false;
        watchTimer_.reset();
        tickTimer_.reset();
        spinTimer_.reset();
        tipTick_.reset();
        tipEnd_.reset();
        if (block_) view().tipShown = false;
        block_ = nullptr;
        showRow(nullptr, {});
        keep_.reset();
        for (auto& [key, w] : spots_) w->deleteLater();
        spots_.clear();
        for (auto& [key, w] : inputs_) w->deleteLater();
        inputs_.clear();
        for (auto& [key, w] : texts_) w->deleteLater();
        texts_.clear();
    }

protected:
    void resizeEvent(QResizeEvent*) override { sync(); }

private:
    ControlCardsController& cards() { return cardsOf(*world_); }
    CardViewState& view() { return block_->view(); }

    // The row this widget shows, counted in its list's store (a row made again keeps its count).
    void showRow(const std::shared_ptr<CardViewStore>& store, const QString& messageId) {
        const auto was = shownStore_.lock();
        if (was == store && shownMessage_ == messageId) return;
        if (was) was->bound(shownMessage_, -1);
        shownStore_ = store;
        shownMessage_ = messageId;
        if (store) store->bound(messageId, 1);
    }
    const CardLayout& layout() { return block_->layoutFor(width()); }

    void repaintCard() {
        if (QWidget* list = parentWidget()) list->update(geometry());
    }
    // The card's height may have changed: its row is measured again (or the standalone view relaid).
    void remeasure() {
        if (!ui::VirtualList::remeasureRowOf(this)) {
            if (QWidget* p = parentWidget()) {
                p->updateGeometry();
                p->update();
            }
        }
    }
    void relayout() {
        if (!block_) return;
        const QSizeF before = block_->layoutFor(width()).size;
        const QSizeF after = layout().size;
        if (std::ceil(after.height()) != height() || before != after) remeasure();
        repaintCard();
        sync();
    }
    void viewChanged() {
        block_->views().changed();
        relayout();
    }
    // A done send clears an input; a select shows the card's value again once its done outcome is gone.
    void followElements() {
        const ControlCardPayload& card = block_->card();
        CardViewState& v = view();
        for (const auto& b : card.buttons) {
            if (!b.element) continue;
            const ControlCardField* f = fieldOf(card, *b.element);
            if (!f) continue;
            const CardPressState* p = cards().state().pressOf(cardPressKey(card.id, b.id));
            const bool done = p && p->status == QStringLiteral("done");
            bool& wasDone = v.doneSeen[f->id];
            if (f->kind == QStringLiteral("input") && done && !wasDone) v.input.erase(f->id);
            if (f->kind == QStringLiteral("select") && !p && wasDone) v.picked.erase(f->id);
            wasDone = done;
        }
    }
    void stateChanged() {
        if (!block_) return;
        followElements();
        const std::uint64_t s = block_->stamp();
        if (s == lastStamp_) return;
        lastStamp_ = s;
        relayout();
        schedule();
    }

    void startWatching() {
        if (block_->spec().preview) return;
        QPointer<CardLive> self(this);
        const QString conversation = block_->spec().conversationId;
        ui::afterNextFrame(this, [self, conversation] {
            if (self && self->block_ && self->world_->env.usable()) self->cards().watch(conversation);
        });
        watchTimer_ = ui::kitClock().createTimer([self, conversation] {
            if (!self || !self->block_ || !self->world_->env.usable()) return;
            // Cards update while the window is shown, not only while it has the focus.
            QWidget* w = self->window();
            if (!w || !w->isVisible() || w->isMinimized()) return;
            if (!self->world_->env.container->read(platform::windowVisibilityProvider)) return;
            self->cards().watch(conversation);
        });
        watchTimer_->start(30s, true);
    }

    // While the card shows a busy mark, it turns: the card is painted again every 40 ms (its layout stays).
    void spin() {
        bool spinning = false;
        if (block_ && !ui::reducedMotion())
            for (const CardPiece& p : layout().pieces) spinning = spinning || p.kind == CardPiece::kSpinner;
        if (!spinning) {
            spinTimer_.reset();
            return;
        }
        if (spinTimer_) return;
        QPointer<CardLive> self(this);
        spinTimer_ = ui::kitClock().createTimer([self] {
            if (self && self->block_) self->repaintCard();
        });
        spinTimer_->start(std::chrono::milliseconds(40), true);
    }

    void schedule() {
        if (!block_) return;
        std::chrono::milliseconds every =
            card_format::cardTickEvery(block_->card(), ui::kitClock().wallNowMs());
        // A running press shows its clock; a refresh wait counts down.
        for (const auto& [key, press] : cards().state().presses)
            if (key.startsWith(block_->card().id + QLatin1Char(':')) && press.going())
                every = std::min(every, 1000ms);
        QPointer<CardLive> self(this);
        tickTimer_ = ui::kitClock().createTimer([self] {
            if (!self || !self->block_) return;
            self->relayout();
            self->schedule();
        });
        tickTimer_->start(every, false);
        spin();
    }

    void askRights() {
        const ControlCardPayload& card = block_->card();
        if (block_->spec().preview) return;
        bool needsRights = false;
        for (const auto& b : card.buttons) needsRights = needsRights || cardButtonNeedsRights(b);
        if (!needsRights) return;
        CardViewState& v = view();
        QPointer<CardLive> self(this);
        const QString controlId = card.controlId;
        if (!cards().state().levelOf(controlId) && !cards().knownLevel(controlId) && !v.levelAsked) {
            v.levelAsked = true;
            ui::afterNextFrame(this, [self, controlId] {
                if (self && self->block_) {
                    const state::Owner owner(self);
                    state::spawnFor(owner)(self->cards().level(controlId), QStringLiteral("card level"));
                }
            });
        }
        if (card.rightsChanged && v.rightsSeen != card_.get()) {
            v.rightsSeen = card_.get();
            ui::afterNextFrame(this, [self, controlId] {
                if (self && self->block_) self->cards().pressableChanged(controlId);
            });
        } else if (!cards().state().pressableOf(controlId)) {
            ui::afterNextFrame(this, [self, controlId] {
                if (self && self->block_) {
                    const state::Owner owner(self);
                    state::spawnFor(owner)(self->cards().askPressable(controlId),
                                           QStringLiteral("card pressable"));
                }
            });
        }
    }

    QRect globalRectOf(const QRectF& r) const {
        return QRect(mapToGlobal(r.toAlignedRect().topLeft()), r.toAlignedRect().size());
    }

    void sync() {
        if (!block_ || !world_->env.usable()) return;
        const CardLayout& l = layout();
        std::set<QString> seen;
        for (const CardHot& hot : l.hots) {
            seen.insert(hot.key);
            const QRect r = hot.rect.toAlignedRect();
            if (hot.kind == CardHot::input) {
                QLineEdit*& edit = inputs_[hot.key];
                if (!edit) {
                    edit = new QLineEdit(this);
                    edit->setObjectName(hot.key);
                    edit->setFrame(false);
                    edit->setMaxLength(500);
                    edit->setAttribute(Qt::WA_TranslucentBackground);
                    edit->setStyleSheet(QStringLiteral("background: transparent;"));
                    const QString fieldId = hot.fieldId;
                    QPointer<CardLive> self(this);
                    QObject::connect(
                        edit, &QLineEdit::textEdited, edit, [self, edit, fieldId](const QString& text) {
                            if (!self || !self->block_) return;
                            const QString clean = cleanInput(text);
                            if (clean != text) {
                                const int pos = edit->cursorPosition() - int(text.size() - clean.size());
                                edit->setText(clean);
                                edit->setCursorPosition(std::max(0, pos));
                            }
                            self->view().input[fieldId] = clean;
                            self->viewChanged();
                        });
                    QObject::connect(edit, &QLineEdit::returnPressed, edit, [self, fieldId] {
                        if (self) self->sendInput(fieldId, std::nullopt);
                    });
                }
                {
                    // The scheme's ink: text in the text colour (n500 while a press runs), the hint in n500.
                    const ui::Tokens& tokens = ui::envOf(this).tokens();
                    QPalette palette = edit->palette();
                    palette.setColor(QPalette::Text, hot.enabled ? tokens.text : tokens.step(500));
                    palette.setColor(QPalette::PlaceholderText, tokens.step(500));
                    palette.setColor(QPalette::Base, Qt::transparent);
                    edit->setPalette(palette);
                    QFont font = ui::fontFor(ui::TextStyle::of(12.5));
                    edit->setFont(font);
                }
                edit->setGeometry(r.adjusted(10, 0, -10, 0));
                edit->setPlaceholderText(hot.text);
                edit->setReadOnly(!hot.enabled);
                const auto typed = view().input.find(hot.fieldId);
                const QString text = typed == view().input.end() ? QString() : typed->second;
                if (edit->text() != text) edit->setText(text);
                edit->show();
                edit->raise();
                continue;
            }
            if (hot.kind == CardHot::replyText) {
                ReplyText*& text = texts_[hot.key];
                if (!text) {
                    text = new ReplyText(this);
                    text->setObjectName(hot.key);
                }
                text->setGeometry(r);
                text->setReply(hot.text);
                text->show();
                continue;
            }
            CardSpot*& spot = spots_[hot.key];
            if (!spot) {
                spot = new CardSpot(this);
                spot->setObjectName(hot.key);
            }
            spot->setGeometry(r);
            spot->enabled = hot.enabled;
            spot->setCursor(hot.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
            ui::setPlainToolTip(spot, hot.toolTip);
            spot->tips.clear();
            for (const auto& [tr, text] : hot.tips)
                spot->tips.emplace_back(tr.translated(-hot.rect.topLeft()).toAlignedRect(), text);
            wire(spot, hot);
            spot->show();
            spot->raise();
        }
        dropUnseen(spots_, seen);
        dropUnseen(inputs_, seen);
        dropUnseen(texts_, seen);
    }

    // The live children whose parts the layout no longer has go.
    template <class W>
    static void dropUnseen(std::map<QString, W*>& children, const std::set<QString>& seen) {
        std::erase_if(children, [&](const auto& child) {
            if (seen.count(child.first)) return false;
            child.second->deleteLater();
            return true;
        });
    }

    // The pointer coming over a table row (its spot or one of its action spots) or leaving it. Moving from
    // the row onto its action leaves one and enters the other before the queued rebuild runs, so the
    // actions stay under the pointer.
    static std::function<void(bool)> rowHover(QPointer<CardLive> self, const CardHot& h) {
        return [self, fieldId = h.fieldId, row = h.row](bool in) {
            if (!self || !self->block_) return;
            CardViewState& v = self->view();
            if (in) {
                if (v.hovered.count(fieldId) && v.hovered[fieldId] == row) return;
                v.hovered[fieldId] = row;
            } else {
                if (!v.hovered.count(fieldId) || v.hovered[fieldId] != row) return;
                v.hovered.erase(fieldId);
            }
            // The action buttons come and go on the next turn, not under the pointer's own event.
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self && self->block_) self->viewChanged();
                },
                Qt::QueuedConnection);
        };
    }

    void wire(CardSpot* spot, const CardHot& hot) {
        QPointer<CardLive> self(this);
        const CardHot h = hot;
        spot->onHover = nullptr;
        spot->onSwipe = nullptr;
        spot->onSwipeMove = nullptr;
        switch (h.kind) {
            case CardHot::menu:
                spot->onTap = [self, spot] {
                    if (self) {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(self->openMenu(QPointer<QWidget>(spot)),
                                               QStringLiteral("card menu"));
                    }
                };
                break;
            case CardHot::refresh:
                spot->onTap = [self] {
                    if (self) {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(self->refresh(), QStringLiteral("card refresh"));
                    }
                };
                break;
            case CardHot::pill:
            case CardHot::rowAction:
                spot->onTap = [self, h] {
                    if (!self || !self->block_) return;
                    const ControlCardPayload card = self->block_->card();
                    const ControlCardButton* button = buttonOf(card, h.buttonId);
                    if (!button) return;
                    std::optional<ControlCardField> field;
                    if (h.kind == CardHot::rowAction)
                        if (const ControlCardField* f = fieldOf(card, h.fieldId)) field = *f;
                    if (h.kind == CardHot::rowAction) self->view().tapped[h.fieldId] = h.row;
                    {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(
                            pressCardButton(self, self->world_->env.container, card, *button,
                                            self->globalRectOf(h.rect), field, h.cells),
                            QStringLiteral("card press"));
                    }
                };
                // The pointer on a row's action is still over the row: its actions stay.
                if (h.kind == CardHot::rowAction) spot->onHover = rowHover(self, h);
                break;
            case CardHot::tableRow:
                spot->onTap = [self, h] {
                    if (!self || !self->block_) return;
                    if (self->block_->spec().phone && !self->block_->spec().preview) {
                        // The phone shows a row's actions in a sheet, with the buttons of the moment.
                        self->openRowSheet(h);
                        return;
                    }
                    if (!h.enabled) return;
                    CardViewState& v = self->view();
                    if (v.tapped.count(h.fieldId) && v.tapped[h.fieldId] == h.row)
                        v.tapped.erase(h.fieldId);
                    else
                        v.tapped[h.fieldId] = h.row;
                    self->viewChanged();
                };
                if (h.enabled) spot->onHover = rowHover(self, h);
                break;
            case CardHot::more:
                spot->onTap = [self, h] {
                    if (!self || !self->block_) return;
                    CardViewState& v = self->view();
                    if (!v.expanded.erase(h.fieldId)) v.expanded.insert(h.fieldId);
                    self->viewChanged();
                };
                break;
            case CardHot::switchTrack:
                spot->onTap = [self, h] {
                    if (!self || !self->block_) return;
                    const ControlCardPayload card = self->block_->card();
                    const ControlCardField* field = fieldOf(card, h.fieldId);
                    const ControlCardButton* button = buttonOf(card, h.buttonId);
                    if (!field || !button) return;
                    const bool next = h.text != QStringLiteral("1");
                    const QString word = next ? (field->send ? field->send->on : QStringLiteral("on"))
                                              : (field->send ? field->send->off : QStringLiteral("off"));
                    const i18n::Translator tr = self->world_->env.container->read(i18n::translatorProvider);
                    {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(
                            [](QCoro::Task<bool> t) -> QCoro::Task<> {
                                co_await std::move(t);
                            }(pressCardElement(self, self->world_->env.container, card, *field, *button,
                                                    self->globalRectOf(h.rect),
                                                    card_format::cardLampWord(*field, next, tr),
                                                    Json(word.toStdString()))),
                            QStringLiteral("card switch"));
                    }
                };
                break;
            case CardHot::select:
                spot->onTap = [self, h, spot] {
                    if (self) {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(self->pick(h, QPointer<QWidget>(spot)),
                                               QStringLiteral("card select"));
                    }
                };
                break;
            case CardHot::go:
                spot->onTap = [self, h] {
                    if (!self || !self->block_) return;
                    const ControlCardField* field = fieldOf(self->block_->card(), h.fieldId);
                    if (!field) return;
                    if (field->kind == QStringLiteral("input"))
                        self->sendInput(h.fieldId, self->globalRectOf(h.rect));
                    else {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(self->sendPicked(h), QStringLiteral("card select go"));
                    }
                };
                break;
            case CardHot::replyHide:
                spot->onTap = [self, h] {
                    if (self && self->block_) self->cards().hideReply(self->block_->card().id, h.runId);
                };
                break;
            case CardHot::replyMore:
                spot->onTap = [self, h] {
                    if (!self || !self->block_) return;
                    CardViewState& v = self->view();
                    if (!v.repliesExpanded.erase(h.runId)) v.repliesExpanded.insert(h.runId);
                    self->viewChanged();
                };
                break;
            case CardHot::stripAction:
                spot->onTap = [self, h] {
                    if (self && self->block_) self->stripAction(h.text);
                };
                break;
            case CardHot::replyCopy:
            case CardHot::replySwipe: {
                spot->onTap = nullptr;
                const auto hide = [self, h] {
                    if (!self || !self->block_) return;
                    self->view().replySwipe.erase(h.runId);
                    self->cards().hideReply(self->block_->card().id, h.runId);
                };
                spot->onSwipe = hide;
                spot->onSwipeMove = [self, runId = h.runId](qreal dx) {
                    if (!self || !self->block_) return;
                    auto& moved = self->view().replySwipe;
                    if (dx == 0 && !moved.erase(runId)) return;
                    if (dx != 0) moved[runId] = dx;
                    self->viewChanged();
                };
                if (h.kind == CardHot::replyCopy && !spot->findChild<ui::ContextPress*>()) {
                    QPointer<CardSpot> at(spot);
                    new ui::ContextPress(spot, [self, at](QPointF) {
                        if (self && at) self->copyReply(at);
                    });
                }
                break;
            }
            case CardHot::hold:
                spot->onTap = nullptr;
                spot->setCursor(Qt::ArrowCursor);
                if (!spot->findChild<ui::ContextPress*>()) {
                    new ui::ContextPress(spot, [self](QPointF) {
                        if (!self || !self->block_) return;
                        const auto menu =
                            self->spots_.find(QStringLiteral("control-card-menu:") + self->block_->card().id);
                        if (menu == self->spots_.end()) return;
                        {
                            const state::Owner owner(self);
                            state::spawnFor(owner)(self->openMenu(QPointer<QWidget>(menu->second)),
                                                   QStringLiteral("card menu"));
                        }
                    });
                }
                break;
            case CardHot::input:
            case CardHot::replyText:
                spot->onTap = nullptr;
                break;
        }
    }

    // The whole reply (not only its folded head) goes to the clipboard, then the toast says so.
    void copyReply(CardSpot* spot) {
        const auto found = std::find_if(layout().hots.begin(), layout().hots.end(),
                                        [&](const CardHot& h) { return h.key == spot->objectName(); });
        if (found == layout().hots.end()) return;
        QGuiApplication::clipboard()->setText(found->text);
        const i18n::Translator tr = world_->env.container->read(i18n::translatorProvider);
        ui::showStatusToast(this, tr.t("controlCard.reply.copied"));
    }

    void openRowSheet(const CardHot& h) {
        const ControlCardPayload card = block_->card();
        const ControlCardField* field = fieldOf(card, h.fieldId);
        if (!field || card.controlState != QStringLiteral("on")) return;
        std::vector<ControlCardButton> buttons;
        for (const auto& b : cardButtonsFor(card, cards().state().levelOf(card.controlId),
                                            cards().state().pressableOf(card.controlId), field->id))
            if (!b.off) buttons.push_back(b);
        state::spawnFor(this)(showCardRowActions(this, world_->env.container, buttons, card, h.cells, *field),
                              QStringLiteral("card row sheet"));
    }

    // The strip's action: support for a held control, the control's connections for a source that does not
    // answer, the control's cards for what its editor mends.
    void stripAction(const QString& kind) {
        state::ProviderContainer* container = world_->env.container;
        const servers::DetailPtr detail = container->read(servers::activeServerDetailProvider);
        shell_slots::ShellSlotArgs args;
        if (kind == QStringLiteral("held")) {
            args.section = QStringLiteral("support");
            shell_slots::openShell(shell_slots::ShellOpener::settings, *container, this, args);
            return;
        }
        args.serverId = detail ? detail->id : QString();
        args.channelId = block_->card().controlId;
        args.section =
            kind == QStringLiteral("down") ? QStringLiteral("connections") : QStringLiteral("cards");
        // The saver and a bad answer are mended in the card's editor.
        if (args.section == u"cards") args.id = block_->card().id;
        shell_slots::openShell(shell_slots::ShellOpener::controlSettings, *container, this, args);
    }

    void sendInput(const QString& fieldId, std::optional<QRect> anchor) {
        if (!block_) return;
        const ControlCardPayload card = block_->card();
        const ControlCardField* field = fieldOf(card, fieldId);
        if (!field) return;
        const std::optional<ControlCardButton> button =
            cardElementButton(card, cards().state().levelOf(card.controlId), fieldId,
                              cards().state().pressableOf(card.controlId));
        if (!button || button->off || card.controlState != QStringLiteral("on")) return;
        const auto typed = view().input.find(fieldId);
        const QString text = typed == view().input.end() ? QString() : typed->second.trimmed();
        if (text.isEmpty()) return;
        const CardPressState* press = cards().state().pressOf(cardPressKey(card.id, button->id));
        if (press && press->going()) return;
        const QString shown =
            QStringLiteral("«") +
            (ui::graphemeCount(text) > 60 ? ui::truncateGraphemes(text, 60) + QStringLiteral("…") : text) +
            QStringLiteral("»");
        QPointer<CardLive> self(this);
        auto run = [](QPointer<CardLive> self, QCoro::Task<bool> pressing, QString fieldId) -> QCoro::Task<> {
            const bool accepted = co_await std::move(pressing);
            (void)accepted;
            (void)self;
            (void)fieldId;
        };
        state::spawnFor(this)(run(self,
                                  pressCardElement(this, world_->env.container, card, *field, *button, anchor,
                                                   shown, Json(text.toStdString())),
                                  fieldId),
                              QStringLiteral("card input"));
    }

    QCoro::Task<> sendPicked(CardHot h) {
        if (!block_) co_return;
        const ControlCardPayload card = block_->card();
        const ControlCardField* field = fieldOf(card, h.fieldId);
        const ControlCardButton* button = buttonOf(card, h.buttonId);
        if (!field || !button || h.text.isEmpty()) co_return;
        QPointer<CardLive> self(this);
        const ControlCardField f = *field;
        const ControlCardButton b = *button;
        auto pressing = pressCardElement(this, world_->env.container, card, f, b, globalRectOf(h.rect),
                                         h.text, Json(h.text.toStdString()));
        co_await std::move(pressing);
    }

    QCoro::Task<> pick(CardHot h, QPointer<QWidget> spot) {
        if (!block_ || !spot) co_return;
        QPointer<CardLive> self(this);
        const QStringList options = h.cells;
        const QString current = h.text;
        const QString fieldId = h.fieldId;
        ui::MenuOptions options2;
        options2.anchorRect = QRectF(globalRectOf(h.rect));
        options2.align = ui::AnchoredAlign::start;
        options2.width = std::max<qreal>(200, h.rect.width());
        auto menu = ui::showAdaptiveMenu<QString>(
            this,
            [options, current](ui::Layer& layer) {
                std::vector<QWidget*> rows;
                for (const QString& option : options) {
                    ui::MenuItem item;
                    item.label = option;
                    item.checked = option == current;
                    item.key = QStringLiteral("control-card-select-option:") + option;
                    ui::Layer* l = &layer;
                    item.onTap = [l, option] { l->close(option); };
                    rows.push_back(new ui::MenuRow(item));
                }
                return rows;
            },
            options2);
        const std::optional<QString> chosen = co_await std::move(menu);
        if (!self || !self->block_ || !chosen) co_return;
        self->view().picked[fieldId] = *chosen;
        self->viewChanged();
    }

    QCoro::Task<> refresh() {
        if (!block_) co_return;
        QPointer<CardLive> self(this);
        const i18n::Translator tr = world_->env.container->read(i18n::translatorProvider);
        std::exception_ptr failure;
        std::optional<std::chrono::milliseconds> wait;
        try {
            auto asked = cards().refresh(block_->card().id);
            wait = co_await std::move(asked);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) ui::showStatusToast(self, error_texts::controlErrorText(tr, failure));
        if (wait && self->block_ && self->block_->spec().phone)
            self->flashTip();
        else
            self->relayout();
    }

    // The phone shows the refresh wait over the pill for 2 s, counting down.
    void flashTip() {
        tipTick_.reset();
        tipEnd_.reset();
        if (!block_) return;
        view().tipShown = true;
        viewChanged();
        QPointer<CardLive> self(this);
        tipTick_ = ui::kitClock().createTimer([self] {
            if (self && self->block_) self->relayout();
        });
        tipTick_->start(250ms, true);
        tipEnd_ = ui::kitClock().createTimer([self] {
            if (!self) return;
            self->tipTick_.reset();
            if (!self->block_) return;
            self->view().tipShown = false;
            self->viewChanged();
        });
        tipEnd_->start(2000ms, false);
    }

    // The channel of the active server whose conversation holds the card's message.
    const contracts::ChannelPayload* channelOf(const servers::DetailPtr& detail) const {
        if (!detail) return nullptr;
        for (const auto& c : detail->channels)
            if (c.conversationId == block_->spec().conversationId) return &c;
        return nullptr;
    }

    QCoro::Task<> openMenu(QPointer<QWidget> anchor) {
        if (!block_ || !anchor) co_return;
        QPointer<CardLive> self(this);
        const ControlCardPayload card = block_->card();
        const CardBlock::Spec spec = block_->spec();
        const std::shared_ptr<CardWorld> world = world_;
        const i18n::Translator tr = world->env.container->read(i18n::translatorProvider);
        // The card and its account: when either goes, the menu is not opened.
        const state::Owner owner(this, world->env.alive);
        auto asked = state::owned(owner, cards().level(card.controlId));
        const QString level = co_await asked;
        if (!block_ || !anchor) co_return;
        const bool mayEdit = contracts::controlLevelAtLeast(level, QStringLiteral("edit"));
        const bool mayRefresh = card_format::cardLive(card) && card_format::cardMayRefresh(card, level);
        const servers::DetailPtr detail = world->env.container->read(servers::activeServerDetailProvider);
        const accounts::AuthState& auth = world->env.container->read(accounts::authControllerProvider);
        const permissions::UserId self_ = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
        const contracts::ChannelPayload* channel = channelOf(detail);
        const bool canPin = permissions::computeChannelPermissions(detail.get(), self_, channel)
                                .contains(QStringLiteral("manage_messages"));
        const QString channelName = channel ? channel->name : QString();
        ui::MenuOptions options;
        options.anchorRect = QRectF(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
        options.width = 240;
        options.sheetTitle = card.name;
        enum class Deed { refresh, pin, remove, edit };
        const bool phone = platform::isMobileShell(this);
        const QString where =
            tr.t("controlCard.menu.sheetWhere",
                 {{QStringLiteral("control"), card.controlName}, {QStringLiteral("channel"), channelName}});
        const QString cardName = card.name;
        auto menu = ui::showAdaptiveMenu<int>(
            this,
            [tr, mayRefresh, canPin, mayEdit, spec, phone, where, cardName](ui::Layer& layer) {
                std::vector<QWidget*> rows;
                ui::Layer* l = &layer;
                // The phone sheet says which card it is about and where the card lives.
                if (phone) rows.push_back(cardSheetHead(cardName, where));
                if (mayEdit && !phone) {
                    ui::MenuItem item;
                    item.label = tr.t("controlCard.menu.edit");
                    item.icon = ui::AppIconName::pencilSimple;
                    item.key = QStringLiteral("control-card-menu:edit");
                    item.onTap = [l] { l->close(int(Deed::edit)); };
                    rows.push_back(new ui::MenuRow(item));
                }
                if (mayRefresh) {
                    ui::MenuItem item;
                    item.label = tr.t("controlCard.menu.refresh");
                    item.icon = ui::AppIconName::arrowClockwise;
                    item.key = QStringLiteral("control-card-menu:refresh");
                    item.onTap = [l] { l->close(int(Deed::refresh)); };
                    rows.push_back(new ui::MenuRow(item));
                }
                if (canPin) {
                    ui::MenuItem item;
                    item.label = spec.pinned ? tr.t("controlCard.menu.unpin") : tr.t("controlCard.menu.pin");
                    item.icon = ui::AppIconName::pushPinFill;
                    item.key = QStringLiteral("control-card-menu:pin");
                    item.onTap = [l] { l->close(int(Deed::pin)); };
                    rows.push_back(new ui::MenuRow(item));
                }
                if (mayEdit) {
                    if (!rows.empty() && !phone) rows.push_back(ui::contextMenuSeparator());
                    ui::MenuItem item;
                    item.label = tr.t("controlCard.menu.delete");
                    item.icon = ui::AppIconName::trash;
                    item.danger = true;
                    item.key = QStringLiteral("control-card-menu:delete");
                    item.onTap = [l] { l->close(int(Deed::remove)); };
                    rows.push_back(new ui::MenuRow(item));
                }
                // Cards are edited on the desktop.
                if (mayEdit && phone) rows.push_back(cardPhoneEditNote(tr.t("controlCard.menu.phoneEdit")));
                return rows;
            },
            options);
        const std::optional<int> deed = co_await std::move(menu);
        if (!deed) co_return;
        if (*deed == int(Deed::pin)) {
            // Sent even when the card left the screen; a refusal is said.
            QPointer<QWidget> root(self ? self->window() : nullptr);
            if (!world->env.usable()) co_return;
            auto pin = [](QPointer<QWidget> root, QCoro::Task<> pinning,
                          i18n::Translator tr) -> QCoro::Task<> {
                bool failed = false;
                try {
                    co_await std::move(pinning);
                } catch (const state::OwnerGone&) {
                    throw;
                } catch (...) {
                    failed = true;
                }
                if (failed && root) ui::showStatusToast(root, tr.t("controlCard.pinFailed"));
            };
            // The card may have gone with the menu: the pin is the account's.
            state::spawnFor(world->env.alive)(
                pin(root,
                    world->env.container->read(conversations::messagesControllerProvider.notifier())
                        .setPinned(spec.messageId, !spec.pinned, spec.conversationId),
                    tr),
                QStringLiteral("card pin"));
            co_return;
        }
        if (!self || !self->block_) co_return;
        if (*deed == int(Deed::edit)) {
            self->edit(card);
        } else if (*deed == int(Deed::refresh)) {
            auto r = self->refresh();
            co_await std::move(r);
        } else if (*deed == int(Deed::remove)) {
            auto d = self->deleteCard(card, channelName);
            co_await std::move(d);
        }
    }

    // The card editor in the control settings' cards section (desktop only).
    void edit(const ControlCardPayload& card) {
        if (platform::isMobileShell(this)) return;
        state::ProviderContainer* container = world_->env.container;
        const servers::DetailPtr detail = container->read(servers::activeServerDetailProvider);
        shell_slots::ShellSlotArgs args;
        args.serverId = detail ? detail->id : QString();
        args.channelId = card.controlId;
        args.section = QStringLiteral("cards");
        args.id = card.id;
        shell_slots::openShell(shell_slots::ShellOpener::controlSettings, *container, this, args);
    }

    QCoro::Task<> deleteCard(ControlCardPayload card, QString channelName) {
        auto flow = deleteCardFlow(this, world_->env.container, std::move(card), std::move(channelName));
        co_await std::move(flow);
    }

    const CardBlock* block_ = nullptr;
    std::shared_ptr<const CardBlock> keep_;
    std::weak_ptr<CardViewStore> shownStore_;
    QString shownMessage_;
    std::shared_ptr<CardWorld> world_;
    std::shared_ptr<const ControlCardPayload> card_;
    QString conversation_;
    state::ProviderSubscription subscription_;
    state::ProviderSubscription visibility_;
    bool subscribed_ = false;
    std::unique_ptr<state::ClockTimer> watchTimer_;
    std::unique_ptr<state::ClockTimer> tickTimer_;
    std::unique_ptr<state::ClockTimer> spinTimer_;
    std::unique_ptr<state::ClockTimer> tipTick_;
    std::unique_ptr<state::ClockTimer> tipEnd_;
    std::map<QString, CardSpot*> spots_;
    std::map<QString, QLineEdit*> inputs_;
    std::map<QString, ReplyText*> texts_;
    std::uint64_t lastStamp_ = 0;
};

QWidget* CardBlock::createLive(QWidget* parent) const {
    return new CardLive(parent);
}

void CardBlock::bindLive(QWidget* widget) const {
    if (auto* w = dynamic_cast<CardLive*>(widget)) w->bind(*this);
}

void CardBlock::unbindLive(QWidget* widget) const {
    if (auto* w = dynamic_cast<CardLive*>(widget)) w->unbind();
}

void installControlCardViews(CardViewEnv env) {
    auto world = std::make_shared<CardWorld>();
    world->env = env;
    installedWorld() = world;
    chat::rowBlockMakers.set(chat::PlaceholderBlock::Kind::controlCard,
                             [world](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
                                 if (!world->env.usable() || !spec.card) return nullptr;
                                 std::shared_ptr<CardViewStore> views;
                                 if (spec.states) {
                                     views = spec.states->of<CardViewStore>(QStringLiteral("control-card"));
                                     if (!views->remeasure) views->remeasure = spec.states->remeasureMessage;
                                     views->noteRow(spec.messageId, *spec.card);
                                     followCards(views, world);
                                 }
                                 return std::make_shared<CardBlock>(
                                     world, CardBlock::Spec{spec.messageId, spec.conversationId, spec.pinned,
                                                            spec.phone, false, spec.card, std::move(views)});
                             });
}

// ---- the standalone view

ControlCardView::ControlCardView(state::ProviderContainer* container, QString messageId,
                                 QString conversationId, std::shared_ptr<const ControlCardPayload> card,
                                 bool phone, bool preview, QWidget* parent)
    : QWidget(parent),
      messageId_(std::move(messageId)),
      conversationId_(std::move(conversationId)),
      phone_(phone),
      preview_(preview) {
    world_ = std::make_shared<CardWorld>();
    world_->env.container = container;
    world_->own = std::make_shared<state::Lifetime>();
    world_->env.alive = world_->own->token();
    views_ = std::make_shared<CardViewStore>();
    setObjectName(QStringLiteral("bubble-card:") + messageId_);
    setAttribute(Qt::WA_TransparentForMouseEvents, preview_);
    live_ = new CardLive(this);
    setCard(std::move(card));
}

ControlCardView::~ControlCardView() {
    static_cast<CardLive*>(live_)->unbind();
}

void ControlCardView::setCard(std::shared_ptr<const ControlCardPayload> card) {
    block_ = std::make_shared<CardBlock>(world_, CardBlock::Spec{messageId_, conversationId_, false, phone_,
                                                                 preview_, std::move(card), views_});
    rebind();
}

void ControlCardView::rebind() {
    live_->setGeometry(rect());
    block_->bindLive(live_);
    updateGeometry();
    update();
}

QSize ControlCardView::sizeHint() const {
    return block_->sizeFor(width() > 0 ? width() : 680);
}

std::vector<ui::RowBlock::Piece> ControlCardView::parts() const {
    block_->sizeFor(width());
    return block_->parts();
}

int ControlCardView::heightForWidth(int width) const {
    return block_->sizeFor(width).height();
}

void ControlCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    block_->paintStatic(painter, QRect(QPoint(0, 0), block_->sizeFor(width())), ui::envOf(this).tokens());
}

void ControlCardView::resizeEvent(QResizeEvent*) {
    rebind();
}

}  // namespace talemo::control
