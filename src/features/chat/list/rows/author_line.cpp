#include "features/chat/list/rows/author_line.h"

#include <QPainter>
#include <algorithm>

#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/text.h"

namespace talemo::chat {

namespace {

const ui::TextStyle kAuthor = ui::TextStyle::of(13, 600, 1.38).lines(1);
const ui::TextStyle kAuthorNarrow = ui::TextStyle::of(12.5, 600, 1.38).lines(1);
const ui::TextStyle kTag = ui::TextStyle::of(10, 600, 1.2).spacing(0.4).lines(1);
// The guest chip after a guest author's name: the kit's neutral chip (20 high, 7 at the sides).
const ui::TextStyle kGuestChip = ui::TextStyle::of(11, 500, 1.0).spacing(0.22).lines(1);

}  // namespace

QString AuthorLine::nameOf(const RowFacts& f) {
    const conversations::UiMessage& m = f.message;
    if (m.controlName() && !m.controlName()->isEmpty()) return *m.controlName();
    if (m.webhookName() && !m.webhookName()->isEmpty()) return *m.webhookName();
    if (const auto it = f.env.userNames.find(m.authorId); it != f.env.userNames.end() && !it->isEmpty())
        return *it;
    return m.authorDisplayName;
}

QColor AuthorLine::inkOf(const RowFacts& f, const BubbleInks& k, const ui::Tokens& tokens) {
    if (f.message.authorDeleted) return k.muted;
    if (const auto it = f.env.authorColors.find(f.message.authorId);
        it != f.env.authorColors.end() && !it->isEmpty())
        return ui::roleTextColor(*it, tokens);
    return k.text;
}

const ui::TextStyle& AuthorLine::style() const {
    return narrow ? kAuthorNarrow : kAuthor;
}

int AuthorLine::guestChipWidth() const {
    return textSize(facts.tr.t("member.guestPill"), kGuestChip).width() + 14;
}

QRectF AuthorLine::guestChipRect(const QRect& line, int nameW) const {
    return QRectF(line.left() + std::max(0, nameW) + 6, line.top() + (line.height() - 20) / 2.0,
                  guestChipWidth(), 20);
}

QSize AuthorLine::measure(int inner) const {
    const conversations::UiMessage& m = facts.message;
    const QSize size = textSize(name, style());
    int w = size.width();
    int h = size.height();
    if (m.controlName() || m.webhookName()) {
        const QString tag = m.controlName() ? QStringLiteral("CONTROL") : facts.tr.t("message.webhookTag");
        w += 6 + textSize(tag, kTag).width() + 10;
    } else if (m.authorGuest) {
        w += 6 + guestChipWidth();
        h = std::max(h, 20);
    }
    return QSize(std::min(w, inner), h);
}

void AuthorLine::addElements(Elements& out, const QRect& inner, const QString& rowKey) const {
    const conversations::UiMessage& m = facts.message;
    out.push_back({QStringLiteral("bubble-author:") + rowKey, inner});
    if (m.controlName()) out.push_back({QStringLiteral("message-control-tag:") + m.id, inner});
    if (m.authorGuest && !m.controlName() && !m.webhookName()) {
        const int nameW = std::min(textSize(name, style()).width(), inner.width() - guestChipWidth() - 6);
        out.push_back({QStringLiteral("bubble-guest:") + rowKey, guestChipRect(inner, nameW).toRect()});
    }
    if (m.webhookName() && !m.controlName())
        out.push_back({QStringLiteral("message-webhook-badge:") + m.id, inner});
}

void AuthorLine::paint(QPainter& p, const QRect& inner, const QColor& nameInk, const BubbleInks& k,
                       const ui::Tokens& t) const {
    const conversations::UiMessage& m = facts.message;
    QString tag;
    if (m.controlName())
        tag = QStringLiteral("CONTROL");
    else if (m.webhookName())
        tag = facts.tr.t("message.webhookTag");
    const int tagW = tag.isEmpty() ? 0 : textSize(tag, kTag).width() + 10;
    const bool guest = tag.isEmpty() && m.authorGuest;
    const int chipW = guest ? guestChipWidth() : 0;
    const int nameW = std::min(textSize(name, style()).width(),
                               inner.width() - (tagW ? tagW + 6 : 0) - (chipW ? chipW + 6 : 0));
    const int nameH = textSize(name, style()).height();
    ui::paintText(p,
                  QRectF(inner.left(), inner.top() + std::max(0, inner.height() - nameH) / 2.0,
                         std::max(0, nameW) + 1, nameH),
                  name, style(), nameInk);
    if (guest) {
        const QRectF chip = guestChipRect(inner, nameW);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.step(800));
        p.drawRoundedRect(chip, 10, 10);
        p.restore();
        ui::paintText(p, QRectF(chip.left() + 7, chip.top() + (20 - 11) / 2.0, chip.width() - 14, 11),
                      facts.tr.t("member.guestPill"), kGuestChip, t.step(200));
    }
    if (tagW) {
        const QRectF box(inner.left() + nameW + 6, inner.top() + (inner.height() - 14) / 2.0, tagW, 14);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m.controlName() ? ui::tint(k.text, 0.12) : ui::tint(k.accent, 0.16));
        p.drawRoundedRect(box, 3, 3);
        p.restore();
        ui::paintText(p, box.adjusted(5, 1, -4, -1), tag, kTag, k.text);
    }
}

}  // namespace talemo::chat
