#include "features/invites/screens/invite_table.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::invites {

namespace {

constexpr int longPressMs = 500;

// A label in a pill 18 high with a line around it.
class FlagPill final : public QWidget {
public:
    explicit FlagPill(const QString& label) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(7, 0, 7, 0);
        auto* text = new ui::TextBox(label, ui::TextStyle::of(11.5).ink(ui::Ink::n400).lines(1));
        row->addWidget(text, 0, Qt::AlignVCenter);
        setFixedHeight(18);
        setObjectName(QStringLiteral("invite-flag"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::envOf(this).tokens().divider, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    }
};

// The table's head row with its line along the bottom.
class TableHead final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), ui::envOf(this).tokens().divider);
    }
};

QWidget* inColumn(QWidget* inner, int column) {
    const int width = inviteColumnWidths[column];
    if (width < 0) return inner;
    auto* holder = new QWidget;
    holder->setFixedWidth(width);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(inner, 1, Qt::AlignVCenter);
    return holder;
}

ui::TextBox* line(const QString& text, ui::Ink ink, qreal size = 13) {
    auto* box = new ui::TextBox(text, ui::TextStyle::of(size).ink(ink).lines(1));
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return box;
}

ui::ChromeButton* iconButton(ui::AppIconName icon, ui::Ink ink, const QString& tooltip,
                             std::function<void()> tap, const QString& key) {
    auto* button = new ui::ChromeButton;
    button->setRadius(6);
    button->setFixedSize(28, 28);
    button->setTooltip(tooltip);
    button->setObjectName(key);
    auto* glyph = new ui::AppIcon(icon, 15);
    glyph->setInk(ink);
    glyph->setFixedSize(15, 15);
    button->contentLayout()->setContentsMargins(0, 0, 0, 0);
    button->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    button->setOnTap(std::move(tap));
    return button;
}

// The inviter's avatar: the picture, else the initials of the user name ("?" without an inviter).
ui::Avatar* inviterAvatar(const contracts::InvitePayload& invite, int size, const QString& url) {
    ui::AvatarSpec look;
    look.name = invite.inviter ? QString(invite.inviter->username) : QStringLiteral("?");
    look.userId = invite.inviter ? QString(invite.inviter->id) : QString();
    look.size = size;
    look.imageUrl = url;
    auto* avatar = new ui::Avatar(look);
    avatar->setFixedSize(size, size);
    return avatar;
}

}  // namespace

QString inviteUsesText(const i18n::Translator& tr, const contracts::InvitePayload& invite) {
    if (!invite.maxUses) return tr.t("invites.usesUnlimited", {{"n", QString::number(invite.uses)}});
    return tr.t("invites.uses",
                {{"n", QString::number(invite.uses)}, {"max", QString::number(*invite.maxUses)}});
}

QString inviteExpiryText(const i18n::Translator& tr, const contracts::InvitePayload& invite,
                         const QDateTime& now) {
    const QDateTime end = QDateTime::fromString(invite.expiresAt.value_or(QString()), Qt::ISODateWithMs);
    if (!end.isValid()) return tr.t("invites.never");
    const qint64 seconds = now.msecsTo(end) / 1000;
    qint64 minutes = seconds > 0 ? (seconds + 59) / 60 : 0;
    minutes = std::max<qint64>(1, minutes);
    if (minutes >= 1440) {
        const qint64 days = minutes / 1440;
        return tr.plural("invites.in.days", days, {{"n", QString::number(days)}});
    }
    if (minutes < 60) return tr.plural("invites.in.minutes", minutes, {{"n", QString::number(minutes)}});
    const qint64 hours = minutes / 60;
    return tr.plural("invites.in.hours", hours, {{"n", QString::number(hours)}});
}

QStringList inviteFlags(const i18n::Translator& tr, const contracts::InvitePayload& invite) {
    QStringList out;
    if (invite.kind == QLatin1String("vanity")) out << tr.t("invites.flag.vanity");
    if (invite.temporary) out << tr.t("invites.flag.temporary");
    if (invite.guest) out << tr.t("invites.flag.guest");
    if (!invite.roleIds.empty()) out << tr.t("invites.flag.roles");
    if (invite.targetCount > 0) out << tr.t("invites.flag.targeted");
    return out;
}

QString inviteRowMeta(const i18n::Translator& tr, const contracts::InvitePayload& invite,
                      const QDateTime& now) {
    QStringList parts;
    if (invite.channelName) parts << QStringLiteral("#") + *invite.channelName;
    parts << inviteUsesText(tr, invite) << inviteExpiryText(tr, invite, now) << inviteFlags(tr, invite);
    return parts.join(QStringLiteral(" · "));
}

QWidget* makeInviteTableHead(const i18n::Translator& tr) {
    auto* head = new TableHead;
    head->setObjectName(QStringLiteral("invites-table-head"));
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(8, 0, 8, 6);
    row->setSpacing(10);
    const char* keys[6] = {"invites.col.inviter", "invites.col.code",    "invites.col.channel",
                           "invites.col.uses",    "invites.col.expires", "invites.col.flags"};
    for (int c = 0; c < 6; ++c) {
        auto* text = new ui::TextBox(
            tr.t(keys[c]), ui::TextStyle::of(11, 600).spacing(0.66).caps().ink(ui::Ink::n500).lines(1));
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(inColumn(text, c), inviteColumnWidths[c] < 0 ? 1 : 0);
    }
    auto* last = new QWidget;
    row->addWidget(inColumn(last, 6));
    return head;
}

InviteTableRow::InviteTableRow(const i18n::Translator& tr, const contracts::InvitePayload& invite,
                               const std::optional<QString>& inviterName,
                               const std::optional<contracts::ChannelPayload>& channel,
                               const QString& avatarUrl, bool revoking, const QDateTime& now,
                               InviteRowActions actions, bool phone, QWidget* parent)
    : ChromeButton(parent) {
    setObjectName(QStringLiteral("invite-row:") + invite.code);
    setRadius(8);
    setMinimumHeight(inviteRowHeight);
    auto* row = contentLayout();
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);

    // Inviter.
    auto* who = new QWidget;
    auto* whoRow = new QHBoxLayout(who);
    whoRow->setContentsMargins(0, 0, 0, 0);
    whoRow->setSpacing(8);
    whoRow->addWidget(inviterAvatar(invite, 28, avatarUrl), 0, Qt::AlignVCenter);
    auto* name = line(inviterName.value_or(QStringLiteral("—")), ui::Ink::n200);
    name->setObjectName(QStringLiteral("invite-inviter:") + invite.code);
    whoRow->addWidget(name, 1, Qt::AlignVCenter);
    row->addWidget(inColumn(who, 0));

    // Code.
    auto* code = line(invite.code, ui::Ink::n400);
    code->setObjectName(QStringLiteral("invite-code:") + invite.code);
    row->addWidget(inColumn(code, 1));

    // Channel.
    if (!invite.channelName) {
        row->addWidget(inColumn(line(QStringLiteral("—"), ui::Ink::n500), 2));
    } else {
        auto* place = new QWidget;
        auto* placeRow = new QHBoxLayout(place);
        placeRow->setContentsMargins(0, 0, 0, 0);
        placeRow->setSpacing(5);
        const bool voice = channel ? channel->type == QLatin1String("voice") : invite.guest;
        auto* glyph = new ui::AppIcon(voice ? ui::AppIconName::speakerHigh : ui::AppIconName::hash, 13);
        glyph->setInk(ui::Ink::n400);
        glyph->setFixedSize(13, 13);
        placeRow->addWidget(glyph, 0, Qt::AlignVCenter);
        placeRow->addWidget(line(*invite.channelName, ui::Ink::n200), 1, Qt::AlignVCenter);
        place->setObjectName(QStringLiteral("invite-channel:") + invite.code);
        row->addWidget(inColumn(place, 2));
    }

    // Uses, with digits of one width.
    auto* uses = new ui::TextBox(inviteUsesText(tr, invite),
                                 ui::TextStyle::of(13).ink(ui::Ink::n200).lines(1).figures());
    uses->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    uses->setObjectName(QStringLiteral("invite-uses:") + invite.code);
    row->addWidget(inColumn(uses, 3));

    auto* ends = line(inviteExpiryText(tr, invite, now), ui::Ink::n200);
    ends->setObjectName(QStringLiteral("invite-expires:") + invite.code);
    row->addWidget(inColumn(ends, 4));

    auto* flags = new QWidget;
    flags->setObjectName(QStringLiteral("invite-flags:") + invite.code);
    auto* flagRow = new QHBoxLayout(flags);
    flagRow->setContentsMargins(0, 0, 0, 0);
    flagRow->setSpacing(4);
    for (const QString& flag : inviteFlags(tr, invite))
        flagRow->addWidget(new FlagPill(flag), 0, Qt::AlignVCenter);
    flagRow->addStretch(1);
    flags->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    flags->setFixedHeight(18);
    row->addWidget(flags, 1, Qt::AlignVCenter);

    // Copy and revoke, shown while hovered; the box keeps its room either way.
    auto* box = new QWidget;
    box->setFixedSize(inviteColumnWidths[6], 28);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(0, 0, 0, 0);
    boxRow->setSpacing(4);
    boxRow->addStretch(1);
    auto* copy = iconButton(ui::AppIconName::copy, ui::Ink::n300, tr.t("invites.menu.copy"), actions.copy,
                            QStringLiteral("invite-copy:") + invite.code);
    boxRow->addWidget(copy);
    auto* revoke = iconButton(ui::AppIconName::x, ui::Ink::dangerInk, tr.t("invites.revoke"),
                              revoking ? std::function<void()>() : actions.revoke,
                              QStringLiteral("invite-revoke:") + invite.code);
    boxRow->addWidget(revoke);
    row->addWidget(box, 0, Qt::AlignVCenter);
    copy->setVisible(phone);
    revoke->setVisible(phone);
    if (!phone)
        setOnState([copy, revoke](const ui::ChromeState& s) {
            copy->setVisible(s.hovered);
            revoke->setVisible(s.hovered);
        });
    setOnTap(actions.openUses);
    setOnSecondaryTap(actions.menu);
}

PhoneInviteRow::PhoneInviteRow(const contracts::InvitePayload& invite, const QString& title,
                               const QString& meta, const QString& avatarUrl, std::function<void()> onTap,
                               std::function<void(QPoint)> onMenu, QWidget* parent)
    : ChromeButton(parent), onMenu_(std::move(onMenu)) {
    setObjectName(QStringLiteral("invite-row:") + invite.code);
    setMinimumHeight(56);
    setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.surface; });
    auto* row = contentLayout();
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    row->addWidget(inviterAvatar(invite, 32, avatarUrl), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* head = line(title, ui::Ink::text, 15);
    head->setObjectName(QStringLiteral("invite-title:") + invite.code);
    texts->addWidget(head);
    auto* sub = line(meta, ui::Ink::n500, 12.5);
    sub->setObjectName(QStringLiteral("invite-meta:") + invite.code);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    setOnTap(std::move(onTap));
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(longPressMs);
    connect(timer, &QTimer::timeout, this, [this] {
        held_ = true;
        if (onMenu_) onMenu_(QCursor::pos());
    });
    holdTimer_ = timer;
}

void PhoneInviteRow::mousePressEvent(QMouseEvent* event) {
    held_ = false;
    if (event->button() == Qt::LeftButton) static_cast<QTimer*>(holdTimer_)->start();
    ChromeButton::mousePressEvent(event);
}

void PhoneInviteRow::mouseMoveEvent(QMouseEvent* event) {
    static_cast<QTimer*>(holdTimer_)->stop();
    ChromeButton::mouseMoveEvent(event);
}

void PhoneInviteRow::mouseReleaseEvent(QMouseEvent* event) {
    static_cast<QTimer*>(holdTimer_)->stop();
    // A press held into the menu is no tap.
    if (held_) {
        held_ = false;
        QMouseEvent outside(event->type(), QPointF(-1, -1), event->globalPosition(), event->button(),
                            event->buttons(), event->modifiers());
        ChromeButton::mouseReleaseEvent(&outside);
        event->accept();
        return;
    }
    ChromeButton::mouseReleaseEvent(event);
}

LazyRows::LazyRows(int rowHeight, QWidget* parent) : QScrollArea(parent), rowHeight_(rowHeight) {
    ui::makePlainScroll(this);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::styleThinScrollBar(verticalScrollBar(), ui::tokensOf(this).step(700));
    canvas_ = new QWidget;
    setWidget(canvas_);
    // The scroll area fills its widget's ground by default; the rows lie on the tab's own.
    canvas_->setAutoFillBackground(false);
}

void LazyRows::reset(std::size_t count, Make make) {
    for (QWidget* w : std::as_const(made_)) {
        w->hide();
        w->deleteLater();
    }
    made_.clear();
    count_ = count;
    make_ = std::move(make);
    canvas_->resize(viewport()->width(), static_cast<int>(count_) * rowHeight_);
    fill();
}

void LazyRows::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    canvas_->resize(viewport()->width(), static_cast<int>(count_) * rowHeight_);
    for (auto it = made_.begin(); it != made_.end(); ++it)
        it.value()->resize(viewport()->width(), rowHeight_);
    fill();
}

void LazyRows::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    fill();
}

void LazyRows::fill() {
    if (!make_ || count_ == 0) return;
    const int top = verticalScrollBar()->value();
    const int height = std::max(viewport()->height(), rowHeight_ * 12);
    const std::size_t extra = 4;
    const std::size_t first = static_cast<std::size_t>(std::max(0, top / rowHeight_));
    const std::size_t from = first > extra ? first - extra : 0;
    const std::size_t to =
        std::min(count_, first + static_cast<std::size_t>(height / rowHeight_) + 1 + extra);
    for (auto it = made_.begin(); it != made_.end();) {
        if (it.key() < from || it.key() >= to) {
            it.value()->hide();
            it.value()->deleteLater();
            it = made_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t i = from; i < to; ++i) {
        if (made_.contains(i)) continue;
        QWidget* w = make_(i);
        w->setParent(canvas_);
        w->setGeometry(0, static_cast<int>(i) * rowHeight_, viewport()->width(), rowHeight_);
        w->show();
        made_.insert(i, w);
    }
}

}  // namespace talemo::invites
