#include "features/calls/incoming/incoming_call_phone.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "features/calls/incoming/incoming_call_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_dock.h"

namespace talemo::calls {

namespace {

using RingM = PhoneRingMetrics;
using SheetM = PhoneReplySheetMetrics;

// The caller's avatar, 128 across with an accent ring 3 wide and a pulse around it.
class RingingAvatar : public QWidget {
public:
    RingingAvatar(ui::AvatarSpec spec, QWidget* parent) : QWidget(parent) {
        setFixedSize(RingM::avatar + 2 * RingM::ring, RingM::avatar + 2 * RingM::ring);
        spec.size = RingM::avatar;
        avatar_ = new ui::Avatar(std::move(spec), this);
        avatar_->setObjectName(QStringLiteral("call-incoming-avatar"));
        avatar_->move(RingM::ring, RingM::ring);
        pulse_ = std::make_unique<ui::PulseRing>(this, ui::tokensOf(parent).accent);
        pulse_->setActive(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).accent);
        p.drawEllipse(QRectF(rect()));
    }

private:
    ui::Avatar* avatar_;
    std::unique_ptr<ui::PulseRing> pulse_;
};

// One round action: a 68 circle with its 28 icon, the label 8 below.
QWidget* ringAction(const QString& key, ui::AppIconName icon, std::function<QColor(const ui::Tokens&)> fill,
                    std::function<QColor(const ui::Tokens&)> border,
                    std::function<QColor(const ui::Tokens&)> ink, const QString& label,
                    std::function<void()> onTap, QWidget* parent) {
    auto* column = new QWidget(parent);
    column->setFixedWidth(RingM::actionColumn);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(RingM::actionLabelGap);
    auto* circle = new ui::ChromeButton(column);
    circle->setObjectName(key);
    circle->setCircle(true);
    circle->setFixedSize(RingM::actionCircle, RingM::actionCircle);
    circle->setBackgroundOf([fill](const ui::Tokens& t) { return std::optional<QColor>(fill(t)); });
    circle->setBorderColorOf([border](const ui::Tokens& t) { return std::optional<QColor>(border(t)); });
    auto* glyph = new ui::AppIcon(icon, RingM::actionIcon, std::nullopt, circle);
    glyph->setFixedSize(RingM::actionIcon, RingM::actionIcon);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    circle->setOnState(
        [glyph, circle, ink](const ui::ChromeState&) { glyph->setColor(ink(ui::tokensOf(circle))); });
    glyph->setColor(ink(ui::tokensOf(parent)));
    circle->contentLayout()->setContentsMargins(0, 0, 0, 0);
    circle->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    circle->setTooltip(label);
    circle->setOnTap(std::move(onTap));
    v->addWidget(circle, 0, Qt::AlignHCenter);
    auto* text = new ui::TextBox(
        label, ui::TextStyle::of(RingM::actionText).lines(1).aligned(Qt::AlignHCenter).ink(ui::Ink::n400),
        column);
    v->addWidget(text);
    return column;
}

}  // namespace

PhoneRing::PhoneRing(const voice::IncomingCall& call, const QString& avatarUrl, const i18n::Translator& tr,
                     PhoneRingActions actions, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("call-incoming-phone"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(RingM::paddingSide, RingM::paddingTop, RingM::paddingSide,
                               RingM::paddingBottom);
    column->setSpacing(0);
    auto* kicker = new ui::TextBox(tr.t("call.incoming.kicker"),
                                   ui::TextStyle::of(RingM::kickerText)
                                       .caps()
                                       .spacing(RingM::kickerSpacing)
                                       .lines(1)
                                       .aligned(Qt::AlignHCenter)
                                       .ink(ui::Ink::n500),
                                   this);
    kicker->setObjectName(QStringLiteral("call-incoming-kicker"));
    column->addWidget(kicker);
    column->addSpacing(RingM::avatarTop);
    ui::AvatarSpec spec;
    spec.name = call.displayName.value_or(call.userId);
    spec.userId = call.userId;
    spec.imageUrl = avatarUrl;
    column->addWidget(new RingingAvatar(spec, this), 0, Qt::AlignHCenter);
    column->addSpacing(RingM::nameTop);
    auto* name = new ui::TextBox(
        spec.name,
        ui::TextStyle::of(RingM::nameText, 500).lines(1).aligned(Qt::AlignHCenter).ink(ui::Ink::text), this);
    name->setObjectName(QStringLiteral("call-incoming-name"));
    column->addWidget(name);
    column->addSpacing(RingM::kindTop);
    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(RingM::kindSpacing);
    kindRow->addStretch(1);
    auto* phone = new ui::AppIcon(ui::AppIconName::phoneFill, RingM::kindIcon, std::nullopt, this);
    phone->setFixedSize(RingM::kindIcon, RingM::kindIcon);
    phone->setInk(ui::Ink::accent200);
    kindRow->addWidget(phone, 0, Qt::AlignVCenter);
    auto* kind = new ui::TextBox(call.video ? tr.t("call.stage.video") : tr.t("call.stage.audio"),
                                 ui::TextStyle::of(RingM::kindText).lines(1).ink(ui::Ink::n300), this);
    kind->setObjectName(QStringLiteral("call-incoming-kind"));
    kindRow->addWidget(kind, 0, Qt::AlignVCenter);
    kindRow->addStretch(1);
    column->addLayout(kindRow);
    column->addStretch(1);
    auto* reply = new ui::ChromeButton(this);
    reply->setObjectName(QStringLiteral("call-reply-toggle"));
    reply->setRadius(RingM::replyRadius);
    reply->setMinimumHeight(RingM::replyHeight);
    reply->contentLayout()->setContentsMargins(RingM::replySide, 0, RingM::replySide, 0);
    reply->contentLayout()->setSpacing(RingM::replySpacing);
    auto* replyIcon =
        new ui::AppIcon(ui::AppIconName::chatTeardropText, RingM::replyIcon, std::nullopt, reply);
    replyIcon->setFixedSize(RingM::replyIcon, RingM::replyIcon);
    replyIcon->setInk(ui::Ink::n400);
    replyIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    reply->contentLayout()->addWidget(replyIcon, 0, Qt::AlignVCenter);
    auto* replyText = new ui::TextBox(tr.t("call.reply.toggleShort"),
                                      ui::TextStyle::of(RingM::replyText).lines(1).ink(ui::Ink::n200), reply);
    replyText->setAttribute(Qt::WA_TransparentForMouseEvents);
    reply->contentLayout()->addWidget(replyText, 0, Qt::AlignVCenter);
    reply->setOnTap(actions.reply);
    column->addWidget(reply, 0, Qt::AlignHCenter);
    column->addSpacing(RingM::replyBottom);
    auto* row = new QHBoxLayout;
    gap_ = actions.acceptVideo ? RingM::gapOfThree : RingM::gapOfTwo;
    // The labels' columns are wider than the circles: the circles stand `gap_` apart.
    row->setSpacing(gap_ - (RingM::actionColumn - RingM::actionCircle));
    row->addStretch(1);
    row->addWidget(ringAction(
                       QStringLiteral("call-decline"), ui::AppIconName::phoneSlashFill,
                       [](const ui::Tokens& t) { return ui::tint(t.danger, 0.24); },
                       [](const ui::Tokens& t) { return ui::tint(t.danger, 0.45); },
                       [](const ui::Tokens& t) { return t.danger; }, tr.t("call.incoming.decline"),
                       actions.decline, this),
                   0, Qt::AlignTop);
    row->addWidget(
        ringAction(
            QStringLiteral("call-accept"), ui::AppIconName::phoneFill,
            [](const ui::Tokens& t) { return ui::tint(t.accent, 0.20); },
            [](const ui::Tokens& t) { return t.accent; }, [](const ui::Tokens& t) { return t.accent200; },
            tr.t("call.incoming.accept"), actions.accept, this),
        0, Qt::AlignTop);
    if (actions.acceptVideo)
        row->addWidget(
            ringAction(
                QStringLiteral("call-accept-video"), ui::AppIconName::videoCameraFill,
                [](const ui::Tokens& t) { return ui::tint(t.accent, 0.20); },
                [](const ui::Tokens& t) { return t.accent; }, [](const ui::Tokens& t) { return t.accent100; },
                tr.t("call.incoming.acceptVideo"), actions.acceptVideo, this),
            0, Qt::AlignTop);
    row->addStretch(1);
    column->addLayout(row);
}

void PhoneRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    QLinearGradient ground(0, 0, 0, height());
    ground.setColorAt(0, ui::over(t.accent, t.surface, 0.13));
    ground.setColorAt(0.55, t.surface);
    ground.setColorAt(1, t.surface);
    p.fillRect(rect(), ground);
}

// ---- the reply sheet

namespace {

class SheetCard : public QWidget {
public:
    explicit SheetCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("call-reply-sheet"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, SheetM::radius), SheetM::radius,
                             SheetM::radius);
        p.setClipRect(rect());
        p.fillPath(shape, ui::tokensOf(this).surface);
    }
};

}  // namespace

PhoneReplySheet::PhoneReplySheet(PhoneReplyList list, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("call-reply-scrim"));
    sheet_ = new SheetCard(this);
    auto* column = new QVBoxLayout(sheet_);
    column->setContentsMargins(SheetM::paddingSide, SheetM::paddingTop, SheetM::paddingSide,
                               SheetM::paddingBottom);
    column->setSpacing(SheetM::spacing);
    const auto submit = list.onSubmit;
    for (std::size_t i = 0; i < list.templates.size(); ++i) {
        const QString text = list.templates[i];
        auto* row = new ui::ChromeButton(sheet_);
        row->setObjectName(QStringLiteral("call-reply-template-") + QString::number(i));
        row->setRadius(SheetM::templateRadius);
        row->setMinimumHeight(SheetM::templateHeight);
        row->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
        row->contentLayout()->setContentsMargins(SheetM::templatePadding, SheetM::templatePadding,
                                                 SheetM::templatePadding, SheetM::templatePadding);
        auto* label = new ui::TextBox(text, ui::TextStyle::of(SheetM::templateText).ink(ui::Ink::text), row);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->contentLayout()->addWidget(label, 1, Qt::AlignVCenter);
        row->setOnTap([submit, text] {
            if (submit) submit(text);
        });
        column->addWidget(row);
    }
    // The phone dock's row inside its send zone: the field (up to three lines, Enter sends) and the send
    // action, which works only while the text is not blank.
    auto* zone = new ui::PhoneDockSendZone(sheet_);
    auto* zoneColumn = new QVBoxLayout(zone);
    zoneColumn->setContentsMargins(0, 0, 0, 0);
    ui::PhoneDockRowSetup setup;
    setup.hint = list.hint;
    setup.actionLabel = list.sendLabel;
    setup.fieldKey = QStringLiteral("call-reply-field");
    setup.actionKey = QStringLiteral("call-reply-send");
    setup.maxLines = SheetM::fieldLines;
    const auto submitField = [this, submit] {
        if (submit && field_) submit(field_->toPlainText());
    };
    setup.onSubmit = submitField;
    auto* dock = new ui::PhoneDockRow(setup, zone);
    zoneColumn->addWidget(dock);
    field_ = dock->edit();
    field_->setPlainText(list.text);
    ui::PhoneDockAction* send = dock->action();
    const auto sync = [this, send, submitField] {
        send->setAction(field_->toPlainText().trimmed().isEmpty() ? std::function<void()>()
                                                                  : std::function<void()>(submitField));
    };
    sync();
    const auto onText = list.onText;
    QObject::connect(field_, &QPlainTextEdit::textChanged, this, [this, sync, onText] {
        sync();
        if (onText) onText(field_->toPlainText());
    });
    column->addWidget(zone);
    anim_ = std::make_unique<ui::Tween>([this](double v) {
        t_ = v;
        setVisible(t_ > 0);
        place();
        update();
    });
    hide();
}

PhoneReplySheet::~PhoneReplySheet() = default;

void PhoneReplySheet::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    if (!open && field_->hasFocus()) field_->clearFocus();
    if (open) show();
    anim_->start(t_, open ? 1.0 : 0.0, std::chrono::milliseconds(PhoneReplySheetMetrics::slideMs),
                 ui::curves::easeOutCubic);
}

void PhoneReplySheet::place() {
    const int h = sheet_->sizeHint().height();
    const int top = height() - int(h * t_);
    sheet_->setGeometry(0, top, width(), h);
}

void PhoneReplySheet::resizeEvent(QResizeEvent*) {
    place();
}

void PhoneReplySheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor scrim(0, 0, 0);
    scrim.setAlphaF(PhoneReplySheetMetrics::scrimShare * t_);
    p.fillRect(rect(), scrim);
}

void PhoneReplySheet::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // The scrim closes the sheet only while it is wanted open (not while it slides down).
    if (open_ && !sheet_->geometry().contains(event->position().toPoint()) && onClose_) onClose_();
}

}  // namespace talemo::calls
