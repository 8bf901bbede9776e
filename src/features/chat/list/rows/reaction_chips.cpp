#include "features/chat/list/rows/reaction_chips.h"

#include <QPainter>
#include <algorithm>

#include "core/theme/color.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/expressions/emoji/twemoji_image.h"
#include "features/expressions/expression_pictures.h"
#include "shared/widgets/kit/text.h"

namespace talemo::chat {

namespace {

const ui::TextStyle kChipEmoji = ui::TextStyle::of(14, 400, 1.0).lines(1);
constexpr int kChipPicture = 14;
const ui::TextStyle kChipCount = ui::TextStyle::of(12.5, 400, 1.0).lines(1).figures();

// The emoji of a reaction chip: a custom emoji token takes a 16 square, an emoji the emoji set has a picture
// for a 14 square (its picture key given), anything else its text.
struct ChipEmoji {
    QString pictureKey;
    QSize size;
};
ChipEmoji chipEmoji(const QString& emoji) {
    if (expressions::isCustomEmojiToken(emoji)) return {{}, {16, 16}};
    const QString key = chat::reactionPictureKey(emoji);
    if (expressions::hasTwemoji(key)) return {key, {kChipPicture, kChipPicture}};
    return {{}, textSize(emoji, kChipEmoji)};
}

}  // namespace

QSize ReactionChips::layout(const conversations::UiMessage& m, int width, std::optional<QSize> metaSize,
                            std::vector<QRect>* chips, QRect* meta) {
    // Chips wrap with 4 px both ways; the time line stands at the right end of the last run, 8 px after
    // the chips at the least.
    const bool withMeta = metaSize.has_value();
    const int metaW = withMeta ? metaSize->width() + 8 : 0;
    const int avail = std::max(1, width - metaW);
    int x = 0, y = 0, widest = 0;
    for (const auto& reaction : m.reactions) {
        const int w = 9 + chipEmoji(reaction.emoji).size.width() + 5 +
                      textSize(QString::number(reaction.count), kChipCount).width() + 9;
        if (x > 0 && x + w > avail) x = 0, y += 26 + 4;
        if (chips) chips->emplace_back(x, y, w, 26);
        x += w + 4;
        widest = std::max(widest, x - 4);
    }
    const int height = m.reactions.empty() ? 0 : y + 26;
    const int h = std::max(height, withMeta ? metaSize->height() : 0);
    if (meta && withMeta)
        *meta =
            QRect(QPoint(std::max(widest + 8, width - metaSize->width()), h - metaSize->height()), *metaSize);
    return {widest + metaW, h};
}

void ReactionChips::paint(QPainter& p, const conversations::UiMessage& m, const std::vector<QRect>& chips,
                          const BubbleFades* fades, const QString& rowKey, const BubbleInks& k, bool mine) {
    for (std::size_t i = 0; i < chips.size() && i < m.reactions.size(); ++i) {
        const auto& r = m.reactions[i];
        const QRect chip = chips[i];
        // The user's own reaction fills the chip; a plain one is outlined. A change between the two blends
        // over 200 ms (level 0 plain, 1 own).
        const double level = fades ? fades->chipLevel(rowKey, r.emoji, r.reactedByMe) : r.reactedByMe;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        if (level > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(ui::tint(k.accent, 0.16 * level));
            p.drawRoundedRect(QRectF(chip), 13, 13);
        }
        if (level < 1) {
            QColor line = k.line;
            line.setAlphaF(line.alphaF() * (1 - level));
            p.setPen(QPen(line, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 12.5, 12.5);
        }
        p.restore();
        const QColor plainInk = mine ? k.quoteOwn : k.secondary;
        const QColor ink = theme::lerpQColor(plainInk, k.text, level);
        const ChipEmoji glyph = chipEmoji(r.emoji);
        const QSize es = glyph.size;
        const QRectF emojiBox(chip.left() + 9, chip.top() + (26 - es.height()) / 2.0, es.width() + 1,
                              es.height());
        // A custom emoji is its picture, a plain one the emoji set's; a token or an emoji that cannot be
        // drawn so stays text.
        const QRectF square = emojiBox.adjusted(0, 0, -1, 0);
        const bool drawn =
            expressions::isCustomEmojiToken(r.emoji)
                ? expressions::paintCustomEmojiToken(p, square, r.emoji, ink)
                : !glyph.pictureKey.isEmpty() && expressions::paintTwemoji(p, square, glyph.pictureKey);
        if (!drawn) ui::paintText(p, emojiBox, r.emoji, kChipEmoji, ink);
        const QString count = QString::number(r.count);
        const QSize cs = textSize(count, kChipCount);
        ui::paintText(p,
                      QRectF(chip.left() + 9 + es.width() + 5, chip.top() + (26 - cs.height()) / 2.0,
                             cs.width() + 1, cs.height()),
                      count, kChipCount, ink);
    }
}

}  // namespace talemo::chat
