#include "features/chat/actions/reaction_picker.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/reaction_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/chat/actions/hover_placement.h"
#include "features/chat/actions/message_actions_metrics.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/emoji/twemoji_image.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/panel/emoji_panel.h"
#include "features/expressions/panel/painted_grid.h"
#include "shared/markdown_view/preview_spans.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

namespace {

using Picker = ReactionPickerMetrics;

// Every character a pictograph, a regional indicator, a variation selector, the joiner, the keycap mark, a
// skin tone, a digit, "#" or "*"; and at least one pictograph, regional indicator or keycap mark.
const QRegularExpression& emojiAlphabet() {
    static const QRegularExpression re(
        QStringLiteral(
            "^[\\p{Extended_Pictographic}\\p{Regional_Indicator}\\x{FE0E}\\x{FE0F}\\x{200D}\\x{20E3}"
            "\\x{1F3FB}-\\x{1F3FF}0-9#*]+$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}
const QRegularExpression& emojiMeaningful() {
    static const QRegularExpression re(
        QStringLiteral("[\\p{Extended_Pictographic}\\p{Regional_Indicator}\\x{20E3}]"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

}  // namespace

QString reactionPictureKey(const QString& emoji) {
    QString key = expressions::EmojiCatalog::fileNameFor(emoji);
    if (!key.contains(QStringLiteral("200d"))) key.remove(QStringLiteral("-fe0f"));
    return key;
}

void paintReactionGlyph(QPainter& p, const QRectF& box, const QString& emoji, const QColor& ink) {
    if (!conversations::isCustomReaction(emoji) &&
        expressions::paintTwemoji(p, box, reactionPictureKey(emoji)))
        return;
    if (conversations::isCustomReaction(emoji) && expressions::paintCustomEmojiToken(p, box, emoji, ink))
        return;
    // A sequence the catalog has no single picture for: its text, with the emoji it knows inside it drawn
    // as their pictures, centred in the box.
    const ui::TextStyle style = ui::TextStyle::of(box.height() * Picker::glyphScale, 400, 1.0);
    const auto spans =
        markdown::pictureSpans(emoji, markdown::installedInlinePictures(), style, box.height(), ink);
    if (std::any_of(spans.begin(), spans.end(),
                    [](const markdown::PreviewSpan& s) { return s.picture != nullptr; })) {
        const QSizeF size = markdown::previewLineSize(spans, style);
        const QRectF line(box.center().x() - size.width() / 2, box.top(), size.width() + 1, box.height());
        markdown::paintPreviewLine(p, line, spans, style, ink);
        return;
    }
    QFont f = p.font();
    f.setPixelSize(std::max(1, int(box.height() * 0.85)));
    p.save();
    p.setFont(f);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, emoji);
    p.restore();
}

bool isReactionEmoji(const QString& text) {
    if (text.isEmpty() || text.size() > 32) return false;
    return emojiAlphabet().match(text).hasMatch() && emojiMeaningful().match(text).hasMatch();
}

QStringList pickerEmoji(const conversations::ReactionGate& gate, const expressions::EmojiCatalog* catalog) {
    if (gate.mode == contracts::ChannelReactionMode::off) return {};
    if (gate.mode == contracts::ChannelReactionMode::selected) return gate.selected;
    QStringList out;
    if (!catalog) return out;
    for (const expressions::EmojiGroup& g : catalog->groups())
        for (const expressions::EmojiEntry* e : g.entries) out.push_back(e->emoji);
    return out;
}

// The painted grid of emoji cells (one widget for hundreds of emoji).
class EmojiGridView final : public QWidget {
public:
    EmojiGridView(std::function<void(const QString&)> onTap, QWidget* parent)
        : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("reaction-panel-grid"));
        setMouseTracking(true);
    }
    void setEmoji(QStringList list) {
        list_ = std::move(list);
        const int rows = (int(list_.size()) + Picker::columns - 1) / Picker::columns;
        setFixedSize(Picker::columns * Picker::cell, std::max(1, rows) * Picker::cell);
        hover_ = -1;
        update();
    }
    const QStringList& list() const { return list_; }
    QRect cell(int i) const {
        return QRect((i % Picker::columns) * Picker::cell, (i / Picker::columns) * Picker::cell, Picker::cell,
                     Picker::cell);
    }
    int indexAt(QPoint p) const {
        if (p.x() < 0 || p.y() < 0 || p.x() >= Picker::columns * Picker::cell) return -1;
        const int i = (p.y() / Picker::cell) * Picker::columns + p.x() / Picker::cell;
        return i < int(list_.size()) ? i : -1;
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRect dirty = e->rect();
        const int first = std::max(0, (dirty.top() / Picker::cell) * Picker::columns);
        const int last =
            std::min<int>(int(list_.size()), (dirty.bottom() / Picker::cell + 1) * Picker::columns);
        for (int i = first; i < last; ++i) {
            const QRect c = cell(i);
            if (i == hover_) {
                p.setPen(Qt::NoPen);
                p.setBrush(ui::tint(t.text, Picker::hoverTint));
                p.drawRoundedRect(QRectF(c).adjusted(Picker::hoverInset, Picker::hoverInset,
                                                     -Picker::hoverInset, -Picker::hoverInset),
                                  Picker::hoverRadius, Picker::hoverRadius);
            }
            paintReactionGlyph(p,
                               QRectF(c.left() + Picker::glyphInset, c.top() + Picker::glyphInset,
                                      Picker::glyph, Picker::glyph),
                               list_[i], t.text);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const int i = indexAt(e->position().toPoint());
        if (i == hover_) return;
        hover_ = i;
        setCursor(i >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    void leaveEvent(QEvent*) override {
        hover_ = -1;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const int i = indexAt(e->position().toPoint());
        if (i >= 0 && onTap_) onTap_(list_[i]);
    }

private:
    std::function<void(const QString&)> onTap_;
    QStringList list_;
    int hover_ = -1;
};

ReactionPickerGrid::ReactionPickerGrid(conversations::ReactionGate gate,
                                       std::shared_ptr<const expressions::EmojiCatalog> catalog,
                                       std::function<void(const QString&)> onPick, QWidget* parent)
    : QWidget(parent), gate_(std::move(gate)), catalog_(std::move(catalog)), onPick_(std::move(onPick)) {
    setObjectName(QStringLiteral("reaction-panel"));
    setFixedWidth(Picker::width);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(Picker::spacing);
    build();
}

void ReactionPickerGrid::build() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The footer outlives the grid's contents.
    if (footer_) footer_->setParent(this);
    delete panel_;
    panel_ = nullptr;
    delete scroll_;
    scroll_ = nullptr;
    view_ = nullptr;
    const bool off = gate_.mode == contracts::ChannelReactionMode::off;
    // Every mode but "off" offers the emoji panel: the frequent emoji, the custom emoji where the gate
    // allows custom reactions (only the server's own in the "standard and server" mode), the catalog in the
    // user's skin tone, and its search; a "selected" conversation exactly its reactions, in order, without
    // the search. It is made once the grid sits in its window, whose account it reads.
    wantsPanel_ = !off;
    if (wantsPanel_) {
        constexpr int edge = Picker::border;
        column->setContentsMargins(edge, edge, edge, edge);
        if (isVisible()) makePanel();
    } else {
        // A conversation that takes no reactions offers none.
        constexpr int edge = Picker::padding;
        column->setContentsMargins(edge, edge, edge, edge);
        view_ = new EmojiGridView([this](const QString& e) { pick(e); }, nullptr);
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::styleThinScrollBar(scroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
        scroll_->setWidget(view_);
        scroll_->viewport()->setAutoFillBackground(false);
        view_->setAutoFillBackground(false);
        column->insertWidget(0, scroll_, 1);
        view_->setEmoji(pickerEmoji(gate_, catalog_.get()));
        scroll_->show();
    }
    if (footer_) {
        footer_->setVisible(!off);
        if (!panel_) column->addWidget(footer_);
    }
    fit();
}

void ReactionPickerGrid::fit() {
    const int footer = footer_ && !footer_->isHidden() ? footer_->height() + Picker::spacing : 0;
    if (bare_) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(bareHeight_);
        return;
    }
    if (wantsPanel_) {
        setFixedSize(Picker::panelWidth, Picker::maxHeight + footer);
        return;
    }
    setFixedWidth(Picker::width);
    const int gridHeight = view_ ? view_->height() : 0;
    setFixedHeight(std::min(Picker::maxHeight, gridHeight + 2 * Picker::padding + 2 * Picker::border) +
                   footer);
}

ReactionPickerGrid::~ReactionPickerGrid() {
    if (gateBound_) gateSub_.close();
}

void ReactionPickerGrid::setBare(int height) {
    bare_ = true;
    bareHeight_ = height;
    build();
}

void ReactionPickerGrid::follow(const QString& conversationId) {
    following_ = conversationId;
    if (isVisible()) showEvent(nullptr);
}

void ReactionPickerGrid::setGate(const conversations::ReactionGate& gate) {
    if (gate == gate_) return;
    // What the grid is made of; the rest (the server's emoji as they load) only decides which picks pass,
    // and the panel with its search and scroll stays.
    const bool remake = gate.mode != gate_.mode || gate.selected != gate_.selected ||
                        gate.customReactions != gate_.customReactions || gate.serverId != gate_.serverId;
    const bool turnedOff =
        gate.mode == contracts::ChannelReactionMode::off && gate_.mode != contracts::ChannelReactionMode::off;
    gate_ = gate;
    if (turnedOff && isVisible()) {
        // The conversation takes no reactions any more: the open panel or sheet has nothing to offer and
        // goes (after the change that told it, which may still be running).
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* layer = qobject_cast<ui::Layer*>(w)) {
                QTimer::singleShot(0, layer, [layer] {
                    if (!layer->isClosed()) layer->close();
                });
                break;
            }
    }
    if (remake) build();
}

ReactionLimitLine::ReactionLimitLine(QString hint, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reaction-limit-line"));
    // The hint is split where its emoji stands; the glyph goes between the two parts.
    const QStringList parts = hint.split(QChar(0));
    before_ = parts.value(0);
    if (parts.size() >= 2) after_ = parts.back();
    setFixedHeight(Picker::limitHeight);
    setAccessibleName(before_ + after_);
}

void ReactionLimitLine::setFirst(const QString& emoji) {
    first_ = emoji;
    update();
}

void ReactionLimitLine::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, width(), 1), t.divider);
    const QColor ink = t.step(400);
    const double mid = (height() + 1) / 2.0;
    double x = Picker::limitLeft;
    ui::paintAppIcon(p, QRectF(x, mid - Picker::limitIcon / 2, Picker::limitIcon, Picker::limitIcon),
                     ui::AppIconName::info, Picker::limitIcon, ink);
    x += Picker::limitIcon + Picker::limitIconGap;
    QFont f = font();
    f.setPixelSize(Picker::limitText);
    p.setFont(f);
    p.setPen(ink);
    const QFontMetrics m(f);
    const auto text = [&](const QString& s) {
        if (s.isEmpty() || x >= width()) return;
        const QString shown =
            m.elidedText(s, Qt::ElideRight, std::max(0, width() - int(x) - Picker::limitRight));
        p.drawText(QRectF(x, 1, width() - x, height() - 1), Qt::AlignVCenter | Qt::AlignLeft, shown);
        x += m.horizontalAdvance(shown);
    };
    text(before_);
    if (!first_.isEmpty()) {
        const QRectF box(x + Picker::limitEmojiGap, mid - Picker::limitIcon / 2, Picker::limitIcon,
                         Picker::limitIcon);
        if (!expressions::paintCustomEmojiToken(p, box, first_, ink)) {
            QFont e = f;
            e.setPixelSize(Picker::limitEmojiText);
            p.setFont(e);
            constexpr int bleed = Picker::limitEmojiGap;
            p.drawText(box.adjusted(-bleed, -bleed, bleed, bleed), Qt::AlignCenter, first_);
            p.setFont(f);
        }
        x += Picker::limitIcon + 2 * Picker::limitEmojiGap;
    }
    text(after_);
}

void askFirstReaction(ReactionLimitLine* line, QWidget* context, QString conversationId, QString messageId) {
    state::ProviderContainer* container = context ? ui::envOf(context).container() : nullptr;
    if (!line || !container) return;
    const auto ops = container->read(net::reactionOpsProvider);
    auto run = [](QPointer<ReactionLimitLine> line, net::ReactionOps ops, QString conversationId,
                  QString messageId) -> QCoro::Task<> {
        try {
            auto asking = ops.myReactions(conversationId, messageId);
            const QStringList mine = co_await std::move(asking);
            if (line && !mine.isEmpty()) line->setFirst(mine.front());
        } catch (...) {
            logging::AppLogger::root().warning(QStringLiteral("reactions mine.error: ") +
                                               state::errorText(std::current_exception()));
        }
    };
    state::spawnFor(line)(
        run(QPointer<ReactionLimitLine>(line), ops, std::move(conversationId), std::move(messageId)),
        QStringLiteral("reactions mine"));
}

void ReactionPickerGrid::setFooter(QWidget* footer) {
    if (!footer) return;
    footer_ = footer;
    build();
}

void ReactionPickerGrid::showEvent(QShowEvent* event) {
    if (event) QWidget::showEvent(event);
    if (!ui::findEnv(this) || !ui::envOf(this).container()) return;
    state::ProviderContainer& container = *ui::envOf(this).container();
    if (!following_.isEmpty() && !gateBound_) {
        gateBound_ = true;
        gateSub_ = container.listen(
            conversations::reactionGateProvider(following_),
            [self = QPointer<ReactionPickerGrid>(this)](const conversations::ReactionGate*,
                                                        const conversations::ReactionGate& next) {
                if (self) self->setGate(next);
            },
            false);
        // What changed before the grid was shown.
        setGate(container.read(conversations::reactionGateProvider(following_)));
    }
    if (wantsPanel_ && !panel_) makePanel();
}

void ReactionPickerGrid::makePanel() {
    panel_ = new expressions::EmojiPanel(
        {.onPick = [this](const QString& e) { pick(e); },
         .withCustom = gate_.customReactions,
         .personalCustom = gate_.mode != contracts::ChannelReactionMode::standardAndServer,
         .serverId = gate_.serverId,
         .autofocus = !bare_,
         .bare = bare_,
         .largeSearch = bare_,
         .footer = footer_,
         .allowed = gate_.mode == contracts::ChannelReactionMode::selected
                        ? std::optional<QStringList>(gate_.selected)
                        : std::nullopt},
        this);
    panel_->setObjectName(QStringLiteral("reaction-panel-emoji"));
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, panel_, 1);
    panel_->show();
    if (footer_) footer_->setVisible(gate_.mode != contracts::ChannelReactionMode::off);
}

bool ReactionPickerGrid::pick(const QString& emoji) {
    if (!conversations::isReactionValue(emoji) ||
        gate_.access(emoji) == conversations::ReactionAccess::forbidden)
        return false;
    if (onPick_) onPick_(emoji);
    return true;
}

QStringList ReactionPickerGrid::shown() const {
    return panel_ && gate_.mode == contracts::ChannelReactionMode::selected ? panel_->allowedShown()
                                                                            : QStringList();
}

QRect ReactionPickerGrid::cellRect(const QString& emoji) const {
    if (!panel_ || !shown().contains(emoji)) return {};
    const auto cell = panel_->grid()->cellRect(QStringLiteral("allowed:") + emoji);
    if (!cell) return {};
    return QRect(panel_->grid()->viewport()->mapTo(this, cell->topLeft()), cell->size());
}

QWidget* ReactionPickerGrid::grid() const {
    return panel_ ? static_cast<QWidget*>(panel_->grid()) : static_cast<QWidget*>(view_);
}

void ReactionPickerGrid::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Picker::radius, Picker::radius);
}

ReactionPanelLayer::ReactionPanelLayer(ReactionPickerGrid* panel, QRect bar, QRect bounds,
                                       std::function<void(QWheelEvent*)> forward)
    : Layer(QStringLiteral("reaction-panel"), true),
      panel_(panel),
      bar_(bar),
      bounds_(bounds),
      forward_(std::move(forward)) {
    setObjectName(QStringLiteral("hover-popup-barrier"));
    panel_->setParent(this);
    panel_->installEventFilter(this);
    panel_->show();
}

bool ReactionPanelLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize && isVisible() && !placing_) place();
    return Layer::eventFilter(watched, event);
}

void ReactionPanelLayer::place() {
    const QScopedValueRollback<bool> placing(placing_, true);
    const QRectF bar(mapFromGlobal(bar_.topLeft()), bar_.size());
    const QRectF bounds(mapFromGlobal(bounds_.topLeft()), bounds_.size());
    const QSizeF room = ReactionPanelPlacement::constraint(QSizeF(size()));
    const QSizeF panel(std::min<qreal>(panel_->width(), room.width()),
                       std::min<qreal>(panel_->height(), room.height()));
    const QPointF at = ReactionPanelPlacement{bar, bounds}.place(panel, QSizeF(size()));
    panel_->setGeometry(QRect(at.toPoint(), panel.toSize()));
}

void ReactionPanelLayer::mousePressEvent(QMouseEvent* event) {
    event->accept();
    close();
}

void ReactionPanelLayer::wheelEvent(QWheelEvent* event) {
    if (forward_) forward_(event);
}

void ReactionPanelLayer::resizeEvent(QResizeEvent* event) {
    Layer::resizeEvent(event);
    place();
}

void ReactionPanelLayer::showEvent(QShowEvent* event) {
    Layer::showEvent(event);
    place();
}

ReactionPanelLayer* openReactionPanel(QWidget* context, ReactionPickerGrid* panel, QRect barGlobal,
                                      QRect boundsGlobal, std::function<void(QWheelEvent*)> forward,
                                      std::function<void()> onClosed) {
    auto* layer = new ReactionPanelLayer(panel, barGlobal, boundsGlobal, std::move(forward));
    if (onClosed) QObject::connect(layer, &ui::Layer::closed, layer, [onClosed] { onClosed(); });
    ui::envOf(context).layers().push(layer);
    return layer;
}

ui::Layer* showReactionSheet(QWidget* context, const QString& conversationId, const QString& messageId,
                             std::function<void(const QString&)> onPick, int mine) {
    auto* container = context ? ui::envOf(context).container() : nullptr;
    if (!container) return nullptr;
    const conversations::ReactionGate gate =
        container->read(conversations::reactionGateProvider(conversationId));
    std::shared_ptr<const expressions::EmojiCatalog> catalog;
    try {
        catalog = expressions::loadedCatalog(container->read(expressions::emojiCatalogProvider));
    } catch (const std::exception&) {
        catalog.reset();  // no catalog: the grid offers what the gate selects
    }
    const QString limit =
        container->read(i18n::translatorProvider).t("reactions.limitHint", {{"emoji", QString(QChar(0))}});
    const int screen = context->window() ? context->window()->height() : Picker::fallbackWindowHeight;
    const int height = std::clamp(int(Picker::sheetShare * screen), Picker::sheetMin, Picker::sheetMax);
    QPointer<QWidget> from(context);
    ui::PhoneSheetPart body = [=](ui::Layer& sheet) -> QWidget* {
        QPointer<ui::Layer> layer(&sheet);
        auto* grid = new ReactionPickerGrid(gate, catalog, [layer, onPick](const QString& emoji) {
            if (layer && !layer->isClosed()) layer->close();
            if (onPick) onPick(emoji);
        });
        grid->setObjectName(QStringLiteral("reaction-sheet"));
        // As wide as the sheet, of the sheet's height.
        grid->setBare(height);
        grid->follow(conversationId);
        if (mine >= 3 && !conversationId.isEmpty() && !messageId.isEmpty() &&
            gate.mode != contracts::ChannelReactionMode::off) {
            auto* line = new ReactionLimitLine(limit);
            grid->setFooter(line);
            if (from) askFirstReaction(line, from, conversationId, messageId);
        }
        return grid;
    };
    return ui::openPhoneSheet(context, body, QStringLiteral("reaction-sheet"));
}

}  // namespace talemo::chat
