#include "features/control/machines/screens/machine_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include "core/theme/scheme_steps.h"
#include "features/control/control_grounds.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

const ControlGrounds& groundsOf(const ui::Tokens& t) {
    return ControlGrounds::of(t.steps());
}

QColor rgb(QRgb c) {
    return QColor::fromRgba(c);
}

}  // namespace

QColor machineLoadColor(const ui::Tokens& tokens, double percent) {
    if (percent > 95) return rgb(groundsOf(tokens).signal(tokens.danger.rgba()));
    if (percent > 80) return rgb(groundsOf(tokens).signal(tokens.afk.rgba()));
    return tokens.step(300);
}

QColor machineCard(const ui::Tokens& tokens) {
    const QColor base = tokens.light ? QColor(0xFF101216) : QColor(Qt::white);
    return ui::blend(ui::tint(base, 0.035), tokens.surface);
}

QColor machineCardGround(const ui::Tokens& tokens) {
    return rgb(groundsOf(tokens).card);
}

void paintMachineCard(QPainter& p, const QWidget* widget, const QColor& ground) {
    paintMachineCard(p, widget, ground, ui::tokensOf(widget).divider);
}

void paintMachineCard(QPainter& p, const QWidget* widget, const QColor& ground, const QColor& border) {
    const QRectF shape(0.5, 0.5, widget->width() - 1, widget->height() - 1);
    if (widget->height() < 96 || widget->height() > 480) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(ground);
        p.drawRoundedRect(shape, 12, 12);
        p.restore();
        return;
    }
    // A card of a chart's height is drawn once per size and colours and then copied: the painter spreads a
    // tall antialiased shape over its worker threads, which costs far more than a copy of its pixels. Long
    // cards (the table) are drawn as they are: their pixels would not stay in the cache.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("machine-card:%1x%2:%3:%4:%5")
                            .arg(widget->width())
                            .arg(widget->height())
                            .arg(ground.rgba())
                            .arg(border.rgba())
                            .arg(dpr);
    QPixmap card;
    if (!QPixmapCache::find(key, &card)) {
        card = QPixmap(QSize(qCeil(widget->width() * dpr), qCeil(widget->height() * dpr)));
        card.setDevicePixelRatio(dpr);
        card.fill(Qt::transparent);
        QPainter q(&card);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(QPen(border, 1));
        q.setBrush(ground);
        q.drawRoundedRect(shape, 12, 12);
        q.end();
        QPixmapCache::insert(key, card);
    }
    p.drawPixmap(QPointF(0, 0), card);
}

ui::AppIconName machineOsIcon(const std::optional<QString>& os) {
    const QString word = os.value_or(QString()).toLower();
    if (word.contains(QLatin1String("windows"))) return ui::AppIconName::windowsLogo;
    if (word.contains(QLatin1String("linux"))) return ui::AppIconName::linuxLogo;
    return ui::AppIconName::devices;
}

ui::AppButton::Options machineButton(ui::AppButtonKind kind, ui::AppButtonSize size,
                                     std::optional<ui::AppIconName> icon) {
    ui::AppButton::Options o;
    o.kind = kind;
    o.size = size;
    o.icon = icon;
    return o;
}

QFont machineMonoFont(qreal size) {
    ui::TextStyle style = ui::TextStyle::of(size);
    style.mono = true;
    QFont f = ui::fontFor(style);
    f.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("Twemoji"), QStringLiteral("Consolas"),
                   QStringLiteral("Menlo"), QStringLiteral("SF Mono"), QStringLiteral("Roboto Mono"),
                   QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                   QStringLiteral("monospace"), QStringLiteral("Courier New")});
    return f;
}

// ---- bar and load

MachineBar::MachineBar(qreal width, qreal height, QWidget* parent)
    : QWidget(parent), width_(width), height_(height) {
    setFixedSize(qCeil(width), qCeil(height));
}

void MachineBar::setValue(double percent) {
    if (percent == value_) return;
    value_ = percent;
    update();
}

QSize MachineBar::sizeHint() const {
    return {qCeil(width_), qCeil(height_)};
}

void MachineBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMachineBar(p, QRectF(0, 0, width(), height()), value_, ui::tokensOf(this));
}

void paintMachineBar(QPainter& p, const QRectF& box, double percent, const ui::Tokens& t) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal r = box.height() / 2;
    p.setBrush(ui::tint(t.text, 0.09));
    p.drawRoundedRect(box, r, r);
    const qreal share = std::clamp(percent / 100, 0.0, 1.0);
    if (share > 0) {
        p.setBrush(machineLoadColor(t, percent));
        p.drawRoundedRect(QRectF(box.x(), box.y(), box.width() * share, box.height()), r, r);
    }
    p.restore();
}

MachineLoad::MachineLoad(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    bar_ = new MachineBar(72, 6, this);
    row->addWidget(bar_, 0, Qt::AlignTop | Qt::AlignLeft);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    label_ = new ui::TextBox({}, ui::TextStyle::of(13, 500).figures().lines(1).ink(ui::Ink::n100), this);
    sub_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400), this);
    column->addWidget(label_);
    column->addWidget(sub_);
    row->addLayout(column, 1);
    bar_->setContentsMargins(0, 0, 0, 0);
}

void MachineLoad::set(double percent, const QString& label, const QString& sub) {
    bar_->setValue(percent);
    label_->setText(label);
    sub_->setText(sub);
}

// ---- live dot

MachineLiveDot::MachineLiveDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(7, 7);
}

void MachineLiveDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tokensOf(this).online);
    p.drawEllipse(rect());
}

// ---- mark and badge

MachineMark::MachineMark(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(qCeil(size), qCeil(size));
}

QSize MachineMark::sizeHint() const {
    return {qCeil(size_), qCeil(size_)};
}

void MachineMark::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.bg);
    p.drawRoundedRect(QRectF(0, 0, size_, size_), size_ / 4, size_ / 4);
    ui::paintAppIcon(p, QRectF(0, 0, size_, size_), ui::AppIconName::devices, size_ / 2, t.step(400));
}

MachineBadge::MachineBadge(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(qCeil(size) + 2, qCeil(size) + 2);
}

void MachineBadge::set(const std::optional<QString>& os, MachineLink link,
                       std::function<QColor(const ui::Tokens&)> ground) {
    os_ = os;
    link_ = link;
    ground_ = std::move(ground);
    update();
}

QSize MachineBadge::sizeHint() const {
    return {qCeil(size_) + 2, qCeil(size_) + 2};
}

void MachineBadge::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    paintMachineBadge(p, QPointF(0, 0), size_, os_, link_, ground_ ? ground_(t) : t.bg, t);
}

void paintMachineBadge(QPainter& p, QPointF at, qreal size, const std::optional<QString>& os,
                       MachineLink link, const QColor& ground, const ui::Tokens& t) {
    p.save();
    p.translate(at);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::over(t.text, ground, 0.07));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 4, size / 4);
    ui::paintAppIcon(p, QRectF(0, 0, size, size), machineOsIcon(os), size / 2, t.step(200));
    const QColor fill = link == MachineLink::online    ? t.online
                        : link == MachineLink::removed ? t.afk
                                                       : t.step(500);
    const QRectF dot(size + 2 - 13, size + 2 - 13, 13, 13);
    p.setBrush(ground);
    p.drawEllipse(dot);
    p.setBrush(fill);
    p.drawEllipse(dot.adjusted(2, 2, -2, -2));
    p.restore();
}

// ---- plate

MachinePlate::MachinePlate(qreal height, QWidget* parent) : QWidget(parent), height_(height) {
    setFixedHeight(qCeil(height));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void MachinePlate::set(const QString& text, std::function<std::optional<QColor>(const ui::Tokens&)> tint,
                       bool dot, std::optional<ui::AppIconName> icon) {
    text_ = text;
    tint_ = std::move(tint);
    dot_ = dot;
    icon_ = icon;
    updateGeometry();
    update();
}

namespace {
ui::TextStyle plateText() {
    return ui::TextStyle::of(12, 400, 1.0).lines(1);
}
}  // namespace

QSize MachinePlate::sizeHint() const {
    return {qCeil(machinePlateWidth(text_, dot_, icon_)), qCeil(height_)};
}

qreal machinePlateWidth(const QString& text, bool dot, std::optional<ui::AppIconName> icon) {
    qreal w = 14 + ui::measureText(text, plateText(), 10000).width();
    if (dot) w += 11;
    if (icon) w += 15;
    return w;
}

QSize MachinePlate::minimumSizeHint() const {
    return {qCeil(height_), qCeil(height_)};
}

void MachinePlate::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    paintMachinePlate(p, QRectF(0, 0, width(), height()), text_, tint_ ? tint_(t) : std::nullopt, dot_, icon_,
                      t);
}

void paintMachinePlate(QPainter& p, const QRectF& box, const QString& text, const std::optional<QColor>& tint,
                       bool dot, std::optional<ui::AppIconName> icon, const ui::Tokens& t) {
    const QColor ink = tint ? rgb(groundsOf(t).plateInk(tint->rgba())) : t.step(200);
    const QColor ground = tint ? ui::tint(*tint, 0.12) : ui::tint(t.text, 0.06);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    qreal x = box.x() + 7;
    if (dot) {
        p.setBrush(ink);
        p.drawEllipse(QRectF(x, box.y() + (box.height() - 6) / 2, 6, 6));
        x += 11;
    }
    if (icon) {
        ui::paintAppIcon(p, QRectF(x, box.y() + (box.height() - 11) / 2, 11, 11), *icon, 11, ink);
        x += 15;
    }
    ui::paintText(p, QRectF(x, box.y(), std::max<qreal>(0, box.right() - x - 7), box.height()), text,
                  plateText().aligned(Qt::AlignLeft | Qt::AlignVCenter), ink);
    p.restore();
}

// ---- command line

MachineCommandLine::MachineCommandLine(const QString& line, const QString& copyLabel, const QString& copied,
                                       QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("machine-command-line"));
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setFont(machineMonoFont(13));
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    auto* copy = new ui::AppButton(
        copyLabel, [this, copied] { ui::copyPlainText(this, line_, copied); },
        machineButton(ui::AppButtonKind::outline, ui::AppButtonSize::compact, ui::AppIconName::copy), this);
    copy_ = copy;
    row->addWidget(copy, 0, Qt::AlignVCenter);
    setLine(line);
}

void MachineCommandLine::setLine(const QString& line) {
    line_ = line;
    text_->setText(QStringLiteral("$ ") + line);
    copy_->setObjectName(QStringLiteral("copy:") + line);
}

void MachineCommandLine::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, ui::tokensOf(this).step(200));
    text_->setPalette(palette);
}

// ---- state line

namespace {
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(rect());
    }
};
}  // namespace

MachineStateLine::MachineStateLine(qreal fontSize, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    dot_ = new Dot(this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    text_ = new ui::TextBox({}, ui::TextStyle::of(fontSize).lines(1), this);
    row->addWidget(text_, 1, Qt::AlignVCenter);
}

void MachineStateLine::set(const contracts::MachinePayload& machine, const QString& sentence) {
    link_ = machineLinkOf(machine);
    text_->setObjectName(QStringLiteral("machine-state:") + machine.id);
    const ui::Tokens& t = ui::tokensOf(this);
    const QColor colour = link_ == MachineLink::removed  ? t.afk
                          : link_ == MachineLink::online ? t.online
                                                         : t.step(500);
    static_cast<Dot*>(dot_)->colour = colour;
    dot_->update();
    text_->setStyle(text_->style().ink(colour));
    text_->setText(sentence);
}

// ---- command block

namespace {
constexpr qreal kCmdLeft = 14;
constexpr qreal kCmdRight = 52;
constexpr qreal kCmdTop = 11;

struct CommandLayout {
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;
};

CommandLayout layoutCommand(const QString& prompt, const QString& command, const QString& highlight,
                            qreal width, const ui::Tokens* t) {
    const QString shownCommand = [&] {
        if (highlight.isEmpty()) return machineWhole(command);
        const auto at = command.indexOf(highlight);
        if (at < 0) return machineWhole(command);
        return machineWhole(command.left(at)) + machineWhole(highlight) +
               machineWhole(command.mid(at + highlight.size()));
    }();
    const QString text = prompt + u' ' + shownCommand;
    CommandLayout out;
    out.layout = std::make_unique<QTextLayout>(text, machineMonoFont(12.5));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    if (t) {
        QList<QTextLayout::FormatRange> formats;
        QTextLayout::FormatRange promptRange;
        promptRange.start = 0;
        promptRange.length = static_cast<int>(prompt.size());
        promptRange.format.setForeground(t->step(500));
        formats.push_back(promptRange);
        const auto at = highlight.isEmpty() ? -1 : command.indexOf(highlight);
        if (at >= 0) {
            QTextLayout::FormatRange mark;
            mark.start = static_cast<int>(prompt.size() + 1 + machineWhole(command.left(at)).size());
            mark.length = static_cast<int>(machineWhole(highlight).size());
            mark.format.setForeground(t->text);
            mark.format.setBackground(ui::tint(t->accent, 0.14));
            formats.push_back(mark);
        }
        out.layout->setFormats(formats);
    }
    const qreal lineHeight = 12.5 * 1.6;
    out.layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max<qreal>(10, width));
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    out.layout->endLayout();
    out.height = y;
    return out;
}
}  // namespace

MachineCommandBlock::MachineCommandBlock(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    line_ = new QWidget(this);
    line_->setObjectName(QStringLiteral("machine-line"));
    line_->setAttribute(Qt::WA_TransparentForMouseEvents);
    copy_ = new ui::ChromeButton(this);
    copy_->setObjectName(QStringLiteral("machine-line-copy"));
    copy_->setFixedSize(30, 30);
    copy_->setRadius(7);
    copy_->setFeedback(ui::ChromeFeedback::underlay);
    copy_->setBorderColorOf([this](const ui::Tokens& t) -> std::optional<QColor> {
        return copy_->state().hovered ? t.step(400) : t.divider;
    });
    auto* icon = new ui::AppIcon(ui::AppIconName::copy, 14, std::nullopt, copy_);
    copy_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    copy_->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
}

void MachineCommandBlock::set(const QString& prompt, const QString& command, const QString& highlight,
                              const QString& copyTip, std::function<void()> onCopy) {
    const bool changed = prompt != prompt_ || command != command_ || highlight != highlight_;
    prompt_ = prompt;
    command_ = command;
    highlight_ = highlight;
    copy_->setTooltip(copyTip);
    copy_->setOnTap(std::move(onCopy));
    line_->setAccessibleName(shownText());
    if (changed) {
        updateGeometry();
        update();
    }
}

QString MachineCommandBlock::shownText() const {
    return layoutCommand(prompt_, command_, highlight_, 10000, nullptr).layout->text();
}

int MachineCommandBlock::heightForWidth(int width) const {
    const auto l = layoutCommand(prompt_, command_, highlight_, width - kCmdLeft - kCmdRight, nullptr);
    return qCeil(std::max<qreal>(l.height + 2 * kCmdTop, 42));
}

QSize MachineCommandBlock::sizeHint() const {
    return {360, heightForWidth(360)};
}

void MachineCommandBlock::resizeEvent(QResizeEvent*) {
    copy_->move(width() - 6 - copy_->width(), 6);
    line_->setGeometry(qRound(kCmdLeft), qRound(kCmdTop), std::max(0, width() - qRound(kCmdLeft + kCmdRight)),
                       std::max(0, height() - qRound(2 * kCmdTop)));
}

void MachineCommandBlock::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(rgb(groundsOf(t).console));
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 10, 10);
    const auto l = layoutCommand(prompt_, command_, highlight_, width() - kCmdLeft - kCmdRight, &t);
    p.setPen(t.step(200));
    l.layout->draw(&p, QPointF(kCmdLeft, kCmdTop));
}

}  // namespace talemo::control
