#include "features/control/console/pinned_answer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <limits>

#include "features/control/control_grounds.h"
#include "features/control/screens/feed_rows.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

std::optional<Pin> choosePin(const std::vector<PinCandidate>& open, const std::vector<FeedProbe>& probes,
                             int height, int band, const std::optional<QString>& lastTouched) {
    std::optional<Pin> best;
    double bestPriority = std::numeric_limits<double>::infinity();
    for (const PinCandidate& c : open) {
        // An opened JSON answer without tree rows (an empty object or list) has nothing to pin.
        if (c.treeCounting && c.total <= 0) continue;
        const FeedProbe* s = nullptr;
        const FeedProbe* r = nullptr;
        std::optional<QRect> ownHead;
        for (const FeedProbe& p : probes) {
            if (p.id != c.lineId) continue;
            if (p.part == FeedPart::head) ownHead = p.rect;
            if (p.part == FeedPart::foot) continue;
            const int top = p.rect.top();
            const int bottom = p.rect.top() + p.rect.height();
            if (bottom <= band || top >= height) continue;
            if (!s || top < s->rect.top()) s = &p;
            if (!r || bottom > r->rect.top() + r->rect.height()) r = &p;
        }
        if (!s || !r) continue;
        if (!c.json) {
            // A text answer is pinned only once its request has left the top.
            std::optional<QRect> requestHead;
            if (c.re)
                for (const FeedProbe& p : probes)
                    if (p.id == *c.re && p.part == FeedPart::head) requestHead = p.rect;
            if (requestHead) {
                if (requestHead->top() >= 0) continue;
            } else if (ownHead && ownHead->top() >= 0) {
                continue;
            }
        }
        const int y1 = s->rect.top();
        const int y2 = s == r ? s->rect.top() + s->rect.height() : r->rect.top() + r->rect.height();
        const double priority =
            c.json && lastTouched && *lastTouched == c.lineId ? -std::numeric_limits<double>::infinity() : y1;
        if (!(priority < bestPriority)) continue;
        Pin pin;
        pin.lineId = c.lineId;
        pin.total = c.total;
        pin.json = c.json;
        if (c.treeCounting) {
            pin.from = s->part == FeedPart::tree ? s->first + 1 : 1;
            pin.to = r->part == FeedPart::tree ? r->first + 1 : 1;
        } else {
            const auto from = s->lineAt ? s->lineAt(std::max(y1, band)) : std::nullopt;
            const auto to = r->lineAt ? r->lineAt(std::min(y2, height) - 1) : std::nullopt;
            pin.from = from.value_or(0) + 1;
            pin.to = to.value_or(0) + 1;
        }
        const int top = std::max(1, pin.total);
        pin.from = std::clamp(pin.from, 1, top);
        pin.to = std::clamp(pin.to, 1, top);
        best = pin;
        bestPriority = priority;
    }
    return best;
}

namespace {

ui::ChromeButton* pinButton(QWidget* parent, const char* key, std::optional<ui::AppIconName> icon,
                            const QString& label = {}) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(QString::fromLatin1(key));
    b->setFocusPolicy(Qt::NoFocus);
    b->setRadius(5);
    b->setFixedHeight(24);
    b->contentLayout()->setContentsMargins(6, 0, 6, 0);
    if (icon) {
        auto* i = new ui::AppIcon(*icon, 14);
        i->setFixedSize(14, 14);
        i->setInk(ui::Ink::n300);
        b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    } else {
        b->contentLayout()->addWidget(
            new ui::TextBox(label, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n300)), 0, Qt::AlignCenter);
    }
    return b;
}

}  // namespace

PinnedAnswerRow::PinnedAnswerRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("control-feed-pinned"));
    setFixedHeight(kPinBand);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 12, 0);
    row->setSpacing(4);
    row->addStretch(1);
    lines_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n300), this);
    lines_->setObjectName(QStringLiteral("control-feed-pinned-lines"));
    row->addWidget(lines_, 0, Qt::AlignVCenter);
    path_ = pinButton(this, "control-pin-path", std::nullopt);
    pathLabel_ = path_->findChild<ui::TextBox*>();
    path_->setMaximumWidth(380);
    path_->setOnTap([this] {
        if (onCopyPath && in_.path) onCopyPath(*in_.path);
    });
    row->addWidget(path_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    tree_ = pinButton(this, "control-pin-mode:tree", std::nullopt);
    text_ = pinButton(this, "control-pin-mode:text", std::nullopt);
    treeLabel_ = tree_->findChild<ui::TextBox*>();
    textLabel_ = text_->findChild<ui::TextBox*>();
    copy_ = pinButton(this, "control-pin-copy", ui::AppIconName::copy);
    fold_ = pinButton(this, "control-pin-fold", ui::AppIconName::caretUp);
    for (auto* b : {tree_, text_, copy_, fold_}) row->addWidget(b, 0, Qt::AlignVCenter);
    tree_->setOnTap([this] {
        if (onMode) onMode(false);
    });
    text_->setOnTap([this] {
        if (onMode) onMode(true);
    });
    copy_->setOnTap([this] {
        if (onCopy) onCopy();
    });
    fold_->setOnTap([this] {
        if (onFold) onFold();
    });
}

void PinnedAnswerRow::set(Inputs in) {
    in_ = std::move(in);
    const i18n::Translator& tr = in_.tr;
    QString lines = in_.trail && in_.pin.json && !in_.asText
                        ? *in_.trail
                        : tr.t("control.feed.lines", {{QStringLiteral("from"), in_.pin.from},
                                                      {QStringLiteral("to"), in_.pin.to},
                                                      {QStringLiteral("total"), in_.pin.total}});
    const bool copiesPath = in_.trail && in_.path && in_.pin.json && !in_.asText;
    lines_->setText(lines);
    lines_->setVisible(!copiesPath);
    lines_->setToolTip(in_.trail && !in_.path && in_.pin.json && !in_.asText ? tr.t("control.feed.pathNoCopy")
                                                                             : QString());
    path_->setVisible(copiesPath);
    if (copiesPath) pathLabel_->setText(*in_.trail);
    tree_->setVisible(in_.pin.json);
    text_->setVisible(in_.pin.json);
    tree_->setActive(!in_.asText);
    text_->setActive(in_.asText);
    treeLabel_->setText(tr.t("control.feed.asTree"));
    textLabel_->setText(tr.t("control.feed.asText"));
    copy_->setTooltip(tr.t("control.feed.copy"));
    fold_->setTooltip(tr.t("control.feed.collapse"));
    update();
}

void PinnedAnswerRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    const ControlGrounds& g = ControlGrounds::of(t.steps());
    p.fillRect(rect(), QColor::fromRgba(g.feedPinned()));
    p.setPen(t.step(700));
    p.drawLine(0, height() - 1, width(), height() - 1);
    ui::TextStyle mono = ui::TextStyle::of(12.5);
    mono.mono = true;
    const QFont font = ui::fontFor(mono);
    const QFontMetricsF fm(font);
    p.setFont(font);
    const qreal base = (height() + fm.ascent() - fm.descent()) / 2;
    p.setPen(t.step(400));
    p.drawText(QPointF(16, base), feedTimeText(in_.request.at));
    qreal x = 16 + std::max<qreal>(60, fm.horizontalAdvance(feedTimeText(in_.request.at)) + 8);
    if (in_.request.dir == u"out") {
        p.setPen(t.accent);
        p.drawText(QPointF(x, base), QStringLiteral("›"));
        x += fm.horizontalAdvance(QStringLiteral("› "));
    }
    const qreal right = lines_->geometry().left() - 16;
    const QString first = feedDisplayText(in_.request.text.section(u'\n', 0, 0));
    const bool named =
        in_.request.dir == u"out" || in_.request.dir == u"note" || in_.request.kind == u"webhook";
    const QString name = named ? in_.request.author.name : QString();
    const QFont nameFont = ui::fontFor(ui::TextStyle::of(12, 600));
    const qreal nameW =
        name.isEmpty() ? 0 : std::min<qreal>(180, QFontMetricsF(nameFont).horizontalAdvance(name)) + 12;
    p.setPen(t.step(200));
    p.drawText(QPointF(x, base), fm.elidedText(first, Qt::ElideRight, std::max<qreal>(0, right - x - nameW)));
    if (!name.isEmpty()) {
        p.setFont(nameFont);
        p.setPen(t.step(300));
        p.drawText(QPointF(right - nameW + 12, base),
                   QFontMetricsF(nameFont).elidedText(name, Qt::ElideRight, nameW - 12));
    }
}

PinnedAnswerChip::PinnedAnswerChip(QWidget* parent) : ui::ChromeButton(parent) {
    setObjectName(QStringLiteral("control-feed-pinned-chip"));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
    setRadius(kHeight / 2);
    setBackgroundOf([](const ui::Tokens& t) {
        return std::optional<QColor>(QColor::fromRgba(ControlGrounds::of(t.steps()).feedPinned()));
    });
    contentLayout()->setContentsMargins(14, 0, 14, 0);
    contentLayout()->setSpacing(10);
    lines_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).figures().ink(ui::Ink::n300), this);
    lines_->setObjectName(QStringLiteral("control-feed-pinned-chip-lines"));
    fold_ = new ui::TextBox({}, ui::TextStyle::of(12, 600).lines(1).ink(ui::Ink::accent), this);
    fold_->setObjectName(QStringLiteral("control-feed-pinned-chip-fold"));
    contentLayout()->addWidget(lines_, 0, Qt::AlignVCenter);
    contentLayout()->addWidget(fold_, 0, Qt::AlignVCenter);
}

void PinnedAnswerChip::set(const i18n::Translator& tr, const Pin& pin) {
    pin_ = pin;
    lines_->setText(tr.t("control.feed.lines", {{QStringLiteral("from"), pin.from},
                                                {QStringLiteral("to"), pin.to},
                                                {QStringLiteral("total"), pin.total}}));
    fold_->setText(tr.t("control.feed.collapse"));
    adjustSize();
}

}  // namespace talemo::control
