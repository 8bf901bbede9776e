#include "shared/widgets/placeholder_card.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

// A card of the kit centred on the widget that names the screen it stands in for (texts of the window's
// translator, colours of its tokens at paint time).
class NamedPlaceholderPage : public QWidget {
public:
    NamedPlaceholderPage(const QString& name, const char* titleKey, const char* noteKey, QWidget* parent)
        : QWidget(parent), titleKey_(titleKey), noteKey_(noteKey) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Env& env = envOf(this);
        const Tokens& tokens = env.tokens();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = cardRect();
        paintRingShadow(painter, card, kRadius, tokens.panelShadow);
        paintRoundedBox(painter, card, kRadius, tokens.surface, tokens.divider);
        const QRectF inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const QString title = env.text(titleKey_);
        const qreal titleHeight = measureText(title, titleStyle(), inner.width()).height();
        paintText(painter, QRectF(inner.topLeft(), QSizeF(inner.width(), titleHeight)), title, titleStyle(),
                  tokens.text);
        paintText(painter, inner.adjusted(0, titleHeight + kGap, 0, 0), env.text(noteKey_), noteStyle(),
                  tokens.step(300));
    }

private:
    // The card's box in the page.
    QRectF cardRect() const {
        const Env& env = envOf(this);
        const qreal inner = std::min<qreal>(kCardWidth, width() - 2 * kMargin) - 2 * kPadding;
        const qreal textHeight = measureText(env.text(titleKey_), titleStyle(), inner).height() + kGap +
                                 measureText(env.text(noteKey_), noteStyle(), inner).height();
        const QSizeF size(inner + 2 * kPadding, textHeight + 2 * kPadding);
        return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    }

    static constexpr qreal kCardWidth = 380, kMargin = 24, kPadding = 24, kGap = 8, kRadius = 12;
    static TextStyle titleStyle() { return TextStyle::of(19, 500).aligned(Qt::AlignHCenter); }
    static TextStyle noteStyle() { return TextStyle::of(14, 400, 1.4).aligned(Qt::AlignHCenter); }

    const char* titleKey_;
    const char* noteKey_;
};

}  // namespace

QWidget* makeNamedPlaceholderCard(const QString& name, const char* titleKey, const char* noteKey,
                                  QWidget* parent) {
    return new NamedPlaceholderPage(name, titleKey, noteKey, parent);
}

}  // namespace talemo::ui
