#include "features/servers/sidebar/channel_row_item.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "core/state/clock.h"
#include "features/servers/sidebar/sidebar_metrics.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/control_state_dot.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::servers {

using ui::AppIconName;
using ui::Ink;

namespace {

// The measures of the row, as the ChannelRow widget has them (desktop and phone).
using M = ServerSidebarMetrics;
constexpr int kSide = M::rowSide;
constexpr int kTopGap = M::rowTopGap;
constexpr int kRightInset = M::rowRightInset;
constexpr int kMarkGap = M::markSpacing;
constexpr int kButton = M::rowButton;  // the settings and open-chat buttons
constexpr qreal kDimmed = M::lockedOpacity;

using RowSizes = ChannelRowSizes;

constexpr const RowSizes& rowSizes(bool phone) {
    return ChannelRowSizes::of(phone);
}

ui::TextStyle nameStyle(const ChannelRowLook& l) {
    return ui::TextStyle::of(rowSizes(l.phone).nameFont, l.state == ChannelRowState::unread ? 500 : 400)
        .lines(1);
}
ui::TextStyle smallFigures() {
    return ui::TextStyle::of(M::smallFigures).figures().lines(1);
}
ui::TextStyle hiddenStyle(bool phone) {
    return ui::TextStyle::of(rowSizes(phone).hiddenFont).figures().lines(1);
}
ui::TextStyle badgeStyle() {
    return ui::TextStyle::of(M::badgeText, 600, 1.0).figures();
}

// The size a one-line text box asks for.
QSize textHint(const QString& text, const ui::TextStyle& style) {
    return ui::measureText(text, style, 0).toSize();
}

QSize badgeSize(int count) {
    const QString label = ui::CountBadge::labelOf(count);
    const qreal text = label.isEmpty() ? 0 : ui::measureText(label, badgeStyle(), 0).width();
    return {static_cast<int>(std::ceil(std::max<qreal>(M::badge, text + M::badgePadding))), M::badge};
}

// The keyboard focus: a 2 px ring 3 outside a row's button.
void paintFocusRing(QPainter& p, const QRectF& button, const QColor& accent) {
    p.setPen(QPen(accent, M::focusRingWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(
        button.adjusted(-M::focusRingOutset, -M::focusRingOutset, M::focusRingOutset, M::focusRingOutset),
        M::focusRingRadius, M::focusRingRadius);
}

}  // namespace

ChannelRowItem::ChannelRowItem(ChannelRowLook look) : look_(std::move(look)) {}

ChannelRowItem::~ChannelRowItem() = default;

void ChannelRowItem::setBelow(std::unique_ptr<ui::RowBlock> block, int height) {
    below_ = std::move(block);
    belowHeight_ = std::max(0, height);
}

QRect ChannelRowItem::blockRect(int index) const {
    if (index != 0 || !below_ || collapsed_) return {};
    return {0, heightFor(look_.phone), std::max(0, width_), belowHeight_};
}

std::vector<ui::ListItem::Part> ChannelRowItem::parts() const {
    std::vector<ui::ListItem::Part> out;
    if (collapsed_ || width_ < 0) return out;
    const ChannelRowLook& l = look_;
    const bool hovering = hovered() && l.enabled && !l.phone;
    const Geometry& g = hovering ? hover_ : rest_;
    out.push_back({QStringLiteral("channel-row:") + l.id, g.button, l.name});
    if (l.pill) {
        const RowSizes& z = rowSizes(l.phone);
        out.push_back(
            {QStringLiteral("channel-pill:") + l.id,
             QRect(kSide - z.pillLeft, kTopGap + (z.height - M::pillHeight) / 2, M::pillWidth, M::pillHeight),
             QString()});
    }
    if (l.entry) out.push_back({QStringLiteral("channel-entry:") + l.id, g.icon, QString()});
    for (const Placed& m : g.marks) {
        switch (m.mark) {
            case Mark::dot:
                out.push_back(
                    {QStringLiteral("channel-dot:") + l.id, m.box, l.controlState.value_or(QString())});
                break;
            case Mark::reactions:
                out.push_back({QStringLiteral("reaction-mark:") + l.conversationId, m.box, QString()});
                break;
            case Mark::mentions:
                out.push_back(
                    {QStringLiteral("channel-mentions:") + l.id, m.box, ui::CountBadge::labelOf(l.mentions)});
                break;
            case Mark::limit:
                out.push_back({QStringLiteral("room-count:") + l.id, m.box, l.limitText});
                break;
            case Mark::since:
                out.push_back(
                    {QStringLiteral("voice-active-since:") + QString::number(l.count), m.box, sinceText()});
                break;
            case Mark::hidden:
                out.push_back(
                    {QStringLiteral("channel-hidden-count:") + l.id, m.box, QString::number(l.hidden)});
                break;
            case Mark::eye:
                out.push_back({QStringLiteral("channel-members-hidden:") + l.id, m.box, QString()});
                break;
            case Mark::failed:
                out.push_back({QStringLiteral("channel-failed:") + l.conversationId, m.box, QString()});
                break;
            case Mark::lock:
                out.push_back({QStringLiteral("channel-lock:") + l.id, m.box, QString()});
                break;
            case Mark::bell:
                out.push_back({QStringLiteral("channel-muted:") + l.id, m.box, QString()});
                break;
        }
    }
    if (!g.settings.isEmpty()) out.push_back({QStringLiteral("channel-gear:") + l.id, g.settings, QString()});
    if (!g.openChat.isEmpty())
        out.push_back({QStringLiteral("channel-open-chat:") + l.id, g.openChat, QString()});
    return out;
}

int ChannelRowItem::heightFor(bool phone) {
    return kTopGap + rowSizes(phone).height;
}

bool ChannelRowItem::setLook(const ChannelRowLook& look) {
    if (look == look_) return false;
    look_ = look;
    width_ = -1;
    return true;
}

QString ChannelRowItem::sinceText() const {
    if (!look_.since) return QString::number(look_.count);
    const std::int64_t nowMs = ui::kitClock().wallNowMs();
    return formatCallStageDuration((nowMs - look_.since->toMSecsSinceEpoch()) / 1000);
}

ChannelRowItem::Geometry ChannelRowItem::place(bool hovered) const {
    const ChannelRowLook& l = look_;
    const RowSizes& z = rowSizes(l.phone);
    Geometry g;
    g.button = QRect(kSide, kTopGap, std::max(0, width_ - 2 * kSide), z.height);
    const int h = z.height;
    const int top = g.button.top();
    // The content row: icon, name, marks and the hover buttons, each centred on the button's height.
    const int left = g.button.left() + z.inset + (l.inset ? 16 : 0);
    int right = g.button.right() + 1 - kRightInset;
    const auto centred = [&](int x, QSize size) {
        return QRect(x, top + (h - size.height()) / 2, size.width(), size.height());
    };
    const bool settings = hovered && l.settingsButton && l.enabled;
    const bool chat = hovered && l.openChatButton && l.enabled;
    if (chat) {
        right -= kButton;
        g.openChat = centred(right, {kButton, kButton});
        right -= z.gap;
    }
    if (settings) {
        right -= kButton;
        g.settings = centred(right, {kButton, kButton});
        right -= z.gap;
    }

    // The marks, in their order, centred on the marks' own height.
    struct Want {
        Mark mark;
        QSize size;
    };
    std::vector<Want> wants;
    if (l.controlState) wants.push_back({Mark::dot, {M::controlDot, M::controlDot}});
    if (l.reactions) wants.push_back({Mark::reactions, {M::reactionsMark, M::reactionsMark}});
    if (l.mentions > 0) wants.push_back({Mark::mentions, badgeSize(l.mentions)});
    if (l.occupancy == ChannelOccupancy::limit)
        wants.push_back({Mark::limit, textHint(l.limitText, smallFigures())});
    if (l.occupancy == ChannelOccupancy::since) {
        const QSizeF s = ui::measureText(sinceText(), smallFigures(), 0);
        wants.push_back(
            {Mark::since,
             {static_cast<int>(std::ceil(s.width())) + 1, static_cast<int>(std::ceil(s.height()))}});
    }
    if (l.occupancy == ChannelOccupancy::hidden) {
        const QSize text = textHint(QString::number(l.hidden), hiddenStyle(l.phone));
        const int people = static_cast<int>(z.peopleIcon);
        wants.push_back(
            {Mark::hidden, {people + M::hiddenSpacing + text.width(), std::max(people, text.height())}});
    }
    if (l.eye) wants.push_back({Mark::eye, {z.eye, z.eye}});
    if (l.failed) wants.push_back({Mark::failed, {M::failedMark, M::failedMark}});
    if (l.lock) wants.push_back({Mark::lock, {z.lock, z.lock}});
    if (l.bell) wants.push_back({Mark::bell, {M::bellMark, M::bellMark}});
    if (!wants.empty()) {
        int width = 0, height = 0;
        for (const Want& w : wants) {
            width += w.size.width();
            height = std::max(height, w.size.height());
        }
        width += kMarkGap * static_cast<int>(wants.size() - 1);
        const int marksLeft = right - width;
        const int marksTop = top + (h - height) / 2;
        int x = marksLeft;
        for (const Want& w : wants) {
            g.marks.push_back({w.mark, QRect(x, marksTop + (height - w.size.height()) / 2, w.size.width(),
                                             w.size.height())});
            x += w.size.width() + kMarkGap;
        }
        right = marksLeft - z.gap;
    }

    g.icon = centred(left, {z.icon, z.icon});
    const int nameLeft = left + z.icon + z.gap;
    const QSize name = textHint(l.name, nameStyle(l));
    g.name = QRect(nameLeft, top + (h - std::min(h, name.height())) / 2, std::max(0, right - nameLeft),
                   std::min(h, name.height()));
    return g;
}

int ChannelRowItem::layout(int width) {
    if (width != width_) {
        width_ = width;
        rest_ = place(false);
        hover_ = place(true);
    }
    if (collapsed_) return 0;
    return heightFor(look_.phone) + belowHeight();
}

bool ChannelRowItem::setPointer(std::optional<QPoint> local) {
    const Part part = local ? partAt(*local) : Part::none;
    const bool inside = local && local->y() >= 0 && local->y() < heightFor(look_.phone);
    if (part == pointerPart_ && inside == pointerInside_) return false;
    pointerPart_ = part;
    pointerInside_ = inside;
    return true;
}

ChannelRowItem::Part ChannelRowItem::partAt(QPoint local, bool hovered) const {
    const Geometry& g = hovered ? hover_ : rest_;
    if (g.settings.contains(local)) return Part::settings;
    if (g.openChat.contains(local)) return Part::openChat;
    if (g.button.contains(local)) return Part::row;
    return Part::none;
}

void ChannelRowItem::paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
                           const ui::Tokens& t) {
    if (width_ != rect.width()) layout(rect.width());
    if (collapsed_) return;
    if (ticking()) {
        // The call's time may have grown a digit since the last layout.
        rest_ = place(false);
        hover_ = place(true);
    }
    const ChannelRowLook& l = look_;
    const RowSizes& z = rowSizes(l.phone);
    const bool hovered = state.hovered && l.enabled && !l.phone;
    const Geometry& g = hovered ? hover_ : rest_;
    painter.save();
    painter.translate(rect.topLeft());

    // A disabled row and a full room are drawn at 45 %: the button is painted apart and laid on at that
    // opacity, as a whole.
    const bool dim = !l.enabled || l.full;
    QImage layer;
    QPainter layerPainter;
    QPainter* p = &painter;
    if (dim) {
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        layer = QImage((QSizeF(rect.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        layerPainter.begin(&layer);
        p = &layerPainter;
    }
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);

    // The ground: selected, menu open or drop target, and the hover tint blended over it.
    std::optional<QColor> background;
    if (l.selected) {
        background = ui::tint(t.text, M::selectedTint);
    } else if (menuOpen_ || l.dropHighlight) {
        background = ui::tint(t.text, M::highlightTint);
    }
    const ui::ChromeState chrome{.hovered = l.enabled && state.hovered && !l.phone,
                                 .pressed = false,
                                 .focused = l.enabled && state.focused,
                                 .active = false,
                                 .enabled = l.enabled};
    ui::paintRoundedBox(*p, QRectF(g.button), M::rowRadius,
                        ui::ChromeButton::groundFor(t, chrome, ui::ChromeFeedback::underlay, background),
                        std::nullopt);

    // The icon and the name, brighter on a hovered read row; a locked channel's at 45 %.
    Ink iconInk = l.iconInk;
    Ink nameInk = l.nameInk;
    if (l.state == ChannelRowState::read && chrome.hovered) {
        if (!l.entry) iconInk = Ink::n300;
        nameInk = Ink::text;
    }
    const qreal lockedShare = l.lockedLook ? kDimmed : 1.0;
    const QColor iconColour = ui::tint(l.iconGreen ? t.online : ui::inkOf(t, iconInk), lockedShare);
    ui::paintAppIcon(*p, QRectF(g.icon), l.icon, z.icon, iconColour);
    const ui::TextStyle name = nameStyle(l);
    // The name's emoji are pictures two pixels larger than its font.
    ui::paintChannelName(*p, QRectF(g.name), l.name, name, ui::tint(ui::inkOf(t, nameInk), lockedShare),
                         name.size + 2);

    for (const Placed& m : g.marks) {
        const QRectF box(m.box);
        switch (m.mark) {
            case Mark::dot:
                ui::paintControlStateDot(*p, box, t, l.controlState.value_or(QStringLiteral("off")));
                break;
            case Mark::reactions:
                ui::paintAppIcon(*p, box, AppIconName::heartFill, M::reactionsMark,
                                 l.mentionsMuted ? t.step(500) : t.danger);
                break;
            case Mark::mentions: {
                const qreal r = box.height() / 2;
                p->setPen(Qt::NoPen);
                p->setBrush(l.mentionsMuted ? t.step(700) : t.danger);
                p->drawRoundedRect(box, r, r);
                ui::paintText(*p,
                              QRectF(box.left(), box.top() + (box.height() - M::badgeText) / 2, box.width(),
                                     M::badgeText),
                              ui::CountBadge::labelOf(l.mentions),
                              badgeStyle().lines(1).aligned(Qt::AlignHCenter),
                              l.mentionsMuted ? t.step(200) : t.onDanger);
                break;
            }
            case Mark::limit:
                ui::paintText(*p, box, l.limitText, smallFigures(), t.step(500));
                break;
            case Mark::since:
                ui::paintText(*p, box, sinceText(), smallFigures(), t.step(500));
                break;
            case Mark::hidden: {
                const int people = static_cast<int>(z.peopleIcon);
                ui::paintAppIcon(*p,
                                 QRectF(box.left(), box.top() + (box.height() - people) / 2, people, people),
                                 AppIconName::friends, z.peopleIcon, t.step(500));
                ui::paintText(*p, box.adjusted(people + M::hiddenSpacing, 0, 0, 0), QString::number(l.hidden),
                              hiddenStyle(l.phone), t.step(500));
                break;
            }
            case Mark::eye:
                ui::paintAppIcon(*p, box, AppIconName::eyeSlash, z.eye, t.step(500));
                break;
            case Mark::failed:
                ui::paintAppIcon(*p, box, AppIconName::warningCircleFill, M::failedMark,
                                 ui::inkOf(t, Ink::danger));
                break;
            case Mark::lock:
                ui::paintAppIcon(*p, box, l.phone ? AppIconName::lockSimple : AppIconName::lockKeyFill,
                                 z.lock, t.step(500));
                break;
            case Mark::bell:
                ui::paintAppIcon(*p, box, AppIconName::bellSlashFill, M::bellMark, t.step(500));
                break;
        }
    }

    // The hover buttons: their own hover ground and a brighter icon under the pointer.
    const auto hoverButton = [&](const QRect& box, AppIconName icon, Part part) {
        if (box.isEmpty()) return;
        const bool over = pointerPart_ == part;
        const ui::ChromeState s{.hovered = over, .enabled = true};
        ui::paintRoundedBox(*p, QRectF(box), M::rowButtonRadius, ui::ChromeButton::groundFor(t, s),
                            std::nullopt);
        ui::paintAppIcon(*p,
                         QRectF(box.adjusted(M::rowButtonPadding, M::rowButtonPadding, -M::rowButtonPadding,
                                             -M::rowButtonPadding)),
                         icon, M::rowButtonIcon, ui::inkOf(t, over ? Ink::text : Ink::n400));
    };
    hoverButton(g.settings, AppIconName::gearSix, Part::settings);
    hoverButton(g.openChat, AppIconName::chatCircleText, Part::openChat);

    if (chrome.focused) paintFocusRing(*p, QRectF(g.button), t.accent);

    if (dim) {
        layerPainter.end();
        painter.setOpacity(kDimmed);
        painter.drawImage(QPointF(0, 0), layer);
        painter.setOpacity(1.0);
    }

    // The unread pill, in the side room left of the button (not dimmed with it).
    if (l.pill) {
        painter.setRenderHint(QPainter::Antialiasing);
        paintUnreadPill(
            painter,
            QRectF(kSide - z.pillLeft, kTopGap + (z.height - M::pillHeight) / 2, M::pillWidth, M::pillHeight),
            l.phone, t.accent);
    }
    painter.restore();
}

ui::ItemHit ChannelRowItem::hitTest(QPoint local) const {
    ui::ItemHit hit;
    const Part part = partAt(local);
    if (part == Part::none || !look_.enabled) return hit;
    hit.cursor = Qt::PointingHandCursor;
    if (part == Part::row) hit.toolTip = look_.tooltip;
    return hit;
}

QString ChannelRowItem::accessibleName() const {
    return look_.name;
}

int ChannelRowItem::accessibleRole() const {
    return QAccessible::Button;
}

// ---- empty category

int EmptyCategoryItem::layout(int width) {
    width_ = width;
    if (collapsed_) return 0;
    return phone_ ? M::phoneEmptyHeight : M::emptyHeight;
}

std::vector<ui::ListItem::Part> EmptyCategoryItem::parts() const {
    if (key_.isEmpty() || collapsed_) return {};
    return {{key_, QRect(0, 0, width_, phone_ ? M::phoneEmptyHeight : M::emptyHeight), text_}};
}

void EmptyCategoryItem::paint(QPainter& painter, const QRect& rect, const ui::ItemState&,
                              const ui::Tokens& t) {
    if (collapsed_) return;
    const ui::TextStyle style = ui::TextStyle::of(phone_ ? M::phoneEmptyText : M::emptyText).lines(1);
    const int left = kSide + (phone_ ? M::phoneEmptyLeft : M::emptyLeft);
    const int right = kSide + M::emptyRight;
    const int height = std::min(rect.height(), textHint(text_, style).height());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    ui::paintText(painter,
                  QRectF(rect.left() + left, rect.top() + (rect.height() - height) / 2,
                         std::max(0, rect.width() - left - right), height),
                  text_, style, t.step(500));
    painter.restore();
}

int EmptyCategoryItem::accessibleRole() const {
    return QAccessible::StaticText;
}

// ---- control block

int controlBlockHeight(bool phone) {
    return phone ? M::phoneBlockHeight : M::blockHeight;
}

void paintControlBlockFace(QPainter& painter, const QRect& button, const QString& name, int count,
                           bool collapsed, bool phone, const ui::Tokens& t) {
    const int icon = phone ? M::phoneBlockIcon : M::blockIcon;
    const int caret = phone ? M::phoneBlockCaret : M::blockCaret;
    const ui::TextStyle nameStyle = ui::TextStyle::of(phone ? M::phoneBlockName : M::blockName, 500).lines(1);
    const ui::TextStyle countStyle =
        ui::TextStyle::of(phone ? M::phoneBlockName - 2 : M::smallFigures).figures().lines(1);
    const QString countText = QString::number(count);
    const QSize countSize = textHint(countText, countStyle);
    const QSize nameSize = textHint(name, nameStyle);
    const int height = button.height();
    const int top = button.top();
    const int left = button.left() + M::blockSide;
    const int right = button.right() + 1 - M::blockSide;
    ui::paintAppIcon(painter, QRectF(left, top + (height - icon) / 2, icon, icon), AppIconName::stack, icon,
                     t.step(400));
    const int caretLeft = right - caret;
    ui::paintAppIcon(painter, QRectF(caretLeft, top + (height - caret) / 2, caret, caret),
                     collapsed ? AppIconName::caretRight : AppIconName::caretDown, caret, t.step(400));
    const int countLeft = caretLeft - M::blockSpacing - countSize.width();
    const int nameLeft = left + icon + M::blockSpacing;
    const int nameHeight = std::min(height, nameSize.height());
    ui::paintText(painter,
                  QRectF(nameLeft, top + (height - nameHeight) / 2,
                         std::max(0, countLeft - M::blockSpacing - nameLeft), nameHeight),
                  name, nameStyle, t.step(200));
    const int countHeight = std::min(height, countSize.height());
    ui::paintText(painter,
                  QRectF(countLeft, top + (height - countHeight) / 2, countSize.width(), countHeight),
                  countText, countStyle, t.step(500));
}

int ControlBlockItem::layout(int width) {
    width_ = width;
    return shrunk_ ? 0 : kTopGap + controlBlockHeight(phone_);
}

std::vector<ui::ListItem::Part> ControlBlockItem::parts() const {
    if (shrunk_) return {};
    return {{QStringLiteral("control-block:") + name_,
             QRect(kSide, kTopGap, std::max(0, width_ - 2 * kSide), controlBlockHeight(phone_)),
             name_ + u' ' + QString::number(count_)}};
}

void ControlBlockItem::paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
                             const ui::Tokens& t) {
    if (shrunk_) return;
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect button(kSide, kTopGap, std::max(0, rect.width() - 2 * kSide), controlBlockHeight(phone_));
    const ui::ChromeState chrome{.hovered = state.hovered, .focused = state.focused, .enabled = true};
    ui::paintRoundedBox(painter, QRectF(button), M::rowRadius, ui::ChromeButton::groundFor(t, chrome),
                        std::nullopt);
    paintControlBlockFace(painter, button, name_, count_, collapsed_, phone_, t);
    if (chrome.focused) paintFocusRing(painter, QRectF(button), t.accent);
    painter.restore();
}

ui::ItemHit ControlBlockItem::hitTest(QPoint local) const {
    ui::ItemHit hit;
    if (QRect(kSide, kTopGap, std::max(0, width_ - 2 * kSide), controlBlockHeight(phone_)).contains(local))
        hit.cursor = Qt::PointingHandCursor;
    return hit;
}

int ControlBlockItem::accessibleRole() const {
    return QAccessible::Button;
}

// ---- captions

namespace {
// The desktop caption: its text 14 below the top on a 22 high line, 4 below; the phone's on a 16 high
// line 10 below the top of the list's first caption and 14 otherwise.
constexpr int kCaptionTop = M::captionTop;
constexpr int kCaptionLine = M::captionLine;
constexpr int kPhoneLine = M::phoneCaptionLine;
int phoneTop(bool first) {
    return M::phoneCaptionTop(first);
}
}  // namespace

QRect CaptionItem::body() const {
    const Shown& s = shown_;
    const int top = s.category && !(s.phone && s.first) ? s.gapAbove + kTopGap : s.gapAbove;
    const int height = s.phone ? phoneTop(s.first) + kPhoneLine + M::phoneCaptionBottom
                               : kCaptionTop + kCaptionLine + M::captionBottom;
    return {kSide, s.category ? top : 0, std::max(0, width_ - 2 * kSide), height};
}

QRect CaptionItem::addBox() const {
    if (!shown_.canAdd) return {};
    const QRect b = body();
    if (shown_.phone)
        return {b.left() + b.width() - M::phoneAddEnd - M::phoneAdd,
                b.top() + phoneTop(shown_.first) + kPhoneLine / 2 - M::phoneAdd / 2, M::phoneAdd,
                M::phoneAdd};
    return {b.left() + b.width() - M::captionRight - M::captionAddEnd - M::captionAdd / 2,
            b.top() + qRound(kCaptionTop + M::captionAddCentre - M::captionAdd / 2), M::captionAdd,
            M::captionAdd};
}

int CaptionItem::layout(int width) {
    width_ = width;
    const QRect b = body();
    return b.bottom() + 1 + (shown_.category ? shown_.gapBelow : 0);
}

bool CaptionItem::setPointer(std::optional<QPoint> local) {
    const Part part = local ? partAt(*local) : Part::none;
    if (part == pointerPart_) return false;
    pointerPart_ = part;
    return true;
}

CaptionItem::Part CaptionItem::partAt(QPoint local) const {
    if (addBox().contains(local)) return Part::add;
    const int height = body().bottom() + 1 + (shown_.category ? shown_.gapBelow : 0);
    if (shown_.category && QRect(0, 0, width_, height).contains(local)) return Part::row;
    return Part::none;
}

void CaptionItem::paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
                        const ui::Tokens& t) {
    if (width_ != rect.width()) layout(rect.width());
    const Shown& s = shown_;
    const QRect b = body();
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (s.lifted) painter.setOpacity(M::liftedOpacity);
    const QRect add = addBox();
    if (s.phone) {
        const ui::TextStyle style =
            ui::TextStyle::of(M::captionText, 600).spacing(M::captionSpacing).caps().lines(1);
        const int textWidth = std::max(
            0, b.width() - M::phoneCaptionLeft - M::phoneCaptionBottom - (s.canAdd ? M::phoneAdd : 0));
        ui::paintText(
            painter,
            QRectF(b.left() + M::phoneCaptionLeft, b.top() + phoneTop(s.first), textWidth, kPhoneLine),
            s.label, style, t.step(500));
        if (!add.isEmpty()) {
            const ui::ChromeState chrome{.hovered = pointerPart_ == Part::add, .enabled = true};
            ui::paintRoundedBox(painter, QRectF(add), M::phoneAddRadius,
                                ui::ChromeButton::groundFor(t, chrome), std::nullopt);
            ui::paintAppIcon(painter,
                             QRectF(add.left() + M::phoneAddIconInset, add.top() + M::phoneAddIconInset,
                                    M::addIcon, M::addIcon),
                             AppIconName::plus, M::addIcon, t.step(500));
        }
    } else {
        const ui::TextStyle style = ui::TextStyle::of(M::captionPaintedText, 400, M::captionLineHeight)
                                        .spacing(M::captionSpacing)
                                        .caps()
                                        .lines(1);
        const int textWidth = std::max(
            0, b.width() - M::captionLeft - M::captionRight - (s.canAdd ? M::captionAddTextRoom : 0));
        ui::paintText(painter,
                      QRectF(b.left() + M::captionLeft, b.top() + kCaptionTop, textWidth, kCaptionLine),
                      s.label, style, t.step(500));
        if (!add.isEmpty()) {
            const bool over = pointerPart_ == Part::add;
            const ui::ChromeState chrome{.hovered = over, .enabled = true};
            ui::paintRoundedBox(painter, QRectF(add), M::rowRadius, ui::ChromeButton::groundFor(t, chrome),
                                std::nullopt);
            ui::paintAppIcon(painter,
                             QRectF(add.left() + M::captionAddIconInset, add.top() + M::captionAddIconInset,
                                    M::captionAddIcon, M::captionAddIcon),
                             AppIconName::plus, M::captionAddIcon, over ? t.text : t.step(500));
        }
    }
    // A category's caret ends 2 before the caption's inset, centred on its line: shown while folded or
    // hovered.
    if (s.category && (s.collapsed || (state.hovered && !s.phone))) {
        const AppIconName caret = s.collapsed ? AppIconName::caretRight : AppIconName::caretDown;
        painter.setClipRect(b, Qt::IntersectClip);  // it sits in the caption's box, cut at its left edge
        if (s.phone) {
            ui::paintAppIcon(painter,
                             QRectF(b.left() - M::caretOverhang,
                                    b.top() + phoneTop(s.first) + (kPhoneLine - M::phoneCategoryCaret) / 2,
                                    M::phoneCategoryCaret, M::phoneCategoryCaret),
                             caret, M::phoneCategoryCaret, ui::inkOf(t, Ink::n400));
        } else {
            ui::paintAppIcon(painter,
                             QRectF(b.left() - M::caretOverhang, b.top() + M::captionCaretTop,
                                    M::categoryCaret, M::categoryCaret),
                             caret, M::categoryCaret, ui::inkOf(t, Ink::n400));
        }
    }
    painter.restore();
}

ui::ItemHit CaptionItem::hitTest(QPoint local) const {
    ui::ItemHit hit;
    const Part part = partAt(local);
    if (part == Part::none) return hit;
    hit.cursor = Qt::PointingHandCursor;
    if (part == Part::add) hit.toolTip = shown_.addTooltip;
    return hit;
}

int CaptionItem::accessibleRole() const {
    return shown_.category ? QAccessible::Button : QAccessible::StaticText;
}

std::vector<ui::ListItem::Part> CaptionItem::parts() const {
    std::vector<ui::ListItem::Part> out;
    if (!shown_.key.isEmpty()) out.push_back({shown_.key, body(), shown_.label});
    const QRect add = addBox();
    if (!add.isEmpty() && !shown_.addKey.isEmpty()) out.push_back({shown_.addKey, add, QString()});
    return out;
}

// ---- the call-room entry

QRect CallRoomEntryItem::button() const {
    return {kSide, kTopGap, std::max(0, width_ - 2 * kSide), ChannelRowSizes::of(phone_).height};
}

int CallRoomEntryItem::layout(int width) {
    width_ = width;
    return kTopGap + ChannelRowSizes::of(phone_).height;
}

void CallRoomEntryItem::paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
                              const ui::Tokens& t) {
    if (width_ != rect.width()) layout(rect.width());
    const ChannelRowSizes& z = ChannelRowSizes::of(phone_);
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect b = button();
    const bool hovered = state.hovered && !phone_;
    const ui::ChromeState chrome{.hovered = hovered, .focused = state.focused, .enabled = true};
    ui::paintRoundedBox(painter, QRectF(b), M::rowRadius, ui::ChromeButton::groundFor(t, chrome),
                        std::nullopt);
    // The plus in a circle and the text, a gap apart inside the row's side room, centred on the button.
    const int left = b.left() + z.inset;
    ui::paintAppIcon(painter, QRectF(left, b.top() + (z.height - z.icon) / 2, z.icon, z.icon),
                     AppIconName::plusCircle, z.icon, ui::inkOf(t, hovered ? Ink::n200 : Ink::n400));
    const ui::TextStyle style = ui::TextStyle::of(z.nameFont).lines(1);
    const int textLeft = left + z.icon + z.gap;
    const int height = std::min(z.height, textHint(text_, style).height());
    ui::paintText(painter,
                  QRectF(textLeft, b.top() + (z.height - height) / 2,
                         std::max(0, b.right() + 1 - 10 - textLeft), height),
                  text_, style, ui::inkOf(t, hovered ? Ink::text : Ink::n300));
    if (chrome.focused) paintFocusRing(painter, QRectF(b), t.accent);
    painter.restore();
}

ui::ItemHit CallRoomEntryItem::hitTest(QPoint local) const {
    ui::ItemHit hit;
    if (button().contains(local)) {
        hit.cursor = Qt::PointingHandCursor;
        if (!phone_) hit.toolTip = toolTip_;
    }
    return hit;
}

int CallRoomEntryItem::accessibleRole() const {
    return QAccessible::Button;
}

std::vector<ui::ListItem::Part> CallRoomEntryItem::parts() const {
    return {{QStringLiteral("call-room-new"), button(), text_}};
}

}  // namespace talemo::servers
