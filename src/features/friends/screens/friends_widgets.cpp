#include "features/friends/screens/friends_widgets.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "features/friends/screens/friends_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"

namespace talemo::friends {

QColor peerToneColour(const ui::Tokens& tokens, PeerTone tone) {
    switch (tone) {
        case PeerTone::quiet:
            return tokens.step(400);
        case PeerTone::presence:
            return tokens.step(300);
        case PeerTone::online:
            return tokens.online;
        case PeerTone::accent:
            return tokens.accent;
        case PeerTone::danger:
            return tokens.dangerInk;
    }
    return tokens.step(400);
}

namespace {

using Field = FriendsFieldMetrics;
using Row = FriendRowMetrics;

QLineEdit* makeLine(const QString& hint, qreal fontSize) {
    auto* edit = new QLineEdit;
    edit->setFrame(false);
    edit->setPlaceholderText(hint);
    QFont font = edit->font();
    font.setPixelSize(static_cast<int>(fontSize));
    edit->setFont(font);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    return edit;
}

// The field draws on its box's fill, its text and hint in the scheme's colours.
void paletteOf(QLineEdit* edit, const ui::Tokens& t) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, t.text);
    palette.setColor(QPalette::PlaceholderText, t.step(400));
    if (palette != edit->palette()) edit->setPalette(palette);
}

void paintBox(QWidget* box, QLineEdit* edit, const QColor& outline) {
    const auto& t = ui::tokensOf(box);
    QPainter p(box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(outline, 1));
    p.setBrush(t.sunken);
    p.drawRoundedRect(QRectF(box->rect()).adjusted(0.5, 0.5, -0.5, -0.5), Field::radius, Field::radius);
    paletteOf(edit, t);
}

}  // namespace

SearchBox::SearchBox(const QString& hint, const QString& fieldKey, std::function<void()> onChange, int height,
                     QWidget* parent)
    : QWidget(parent), onChange_(std::move(onChange)) {
    setFixedHeight(height);
    setCursor(Qt::IBeamCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Field::searchSide, 0, Field::searchSide, 0);
    row->setSpacing(Field::searchSpacing);
    auto* icon = new ui::AppIcon(ui::AppIconName::search, Field::searchIcon);
    icon->setInk(ui::Ink::n400);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    edit_ = makeLine(hint, Field::searchText);
    edit_->setObjectName(fieldKey);
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1, Qt::AlignVCenter);
    QObject::connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (onChange_) onChange_();
    });
}

QString SearchBox::text() const {
    return edit_->text();
}

void SearchBox::paintEvent(QPaintEvent*) {
    const auto& t = ui::tokensOf(this);
    paintBox(this, edit_, edit_->hasFocus() ? t.accent : t.step(800));
}

void SearchBox::mousePressEvent(QMouseEvent*) {
    edit_->setFocus(Qt::MouseFocusReason);
}

bool SearchBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && !edit_->text().isEmpty()) {
                // Claimed ahead of the layer or window that would close on Escape.
                if (event->type() == QEvent::ShortcutOverride) {
                    event->accept();
                    return true;
                }
                edit_->clear();  // textChanged runs the change callback
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

TagField::TagField(const QString& hint, std::function<void()> onChange, std::function<void()> onSubmit,
                   QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(Field::tagHeight);
    setCursor(Qt::IBeamCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Field::tagSide, 0, Field::tagSide, 0);
    edit_ = makeLine(hint, Field::tagText);
    edit_->setObjectName(QStringLiteral("friends-add-field"));
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1, Qt::AlignVCenter);
    QObject::connect(edit_, &QLineEdit::textChanged, this, [onChange = std::move(onChange)] {
        if (onChange) onChange();
    });
    QObject::connect(edit_, &QLineEdit::returnPressed, this, [onSubmit = std::move(onSubmit)] {
        if (onSubmit) onSubmit();
    });
}

void TagField::setError(bool error) {
    if (error_ == error) return;
    error_ = error;
    update();
}

void TagField::paintEvent(QPaintEvent*) {
    const auto& t = ui::tokensOf(this);
    paintBox(this, edit_, error_ ? t.danger : edit_->hasFocus() ? t.accent : t.step(800));
}

void TagField::mousePressEvent(QMouseEvent*) {
    edit_->setFocus(Qt::MouseFocusReason);
}

bool TagField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

namespace {

// The avatar, then the name over the second line.
QHBoxLayout* personLine(QWidget* avatar, ui::TextBox* name, QWidget* second) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Row::avatarGap);
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(Row::nameGap);
    text->addStretch(1);
    text->addWidget(name);
    if (second) text->addWidget(second);
    text->addStretch(1);
    row->addLayout(text, 1);
    return row;
}

void paintDivider(QWidget* row) {
    QPainter p(row);
    p.fillRect(QRectF(0, 0, row->width(), 1), ui::tokensOf(row).divider);
}

}  // namespace

PersonRow::PersonRow(const contracts::UserPayload& user, const QString& name, const QString& subtitle,
                     const std::vector<QWidget*>& trailing, const QString& avatarUrl, QWidget* parent)
    : QWidget(parent) {
    setMinimumHeight(Row::height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Row::side, Row::topBottom, Row::side, Row::topBottom);
    row->setSpacing(Row::spacing);
    ui::AvatarSpec look;
    look.imageUrl = avatarUrl;
    look.name = name;
    look.userId = user.id;
    look.size = Row::avatar;
    auto* nameBox = new ui::TextBox(name, ui::TextStyle::of(Row::name, 500).ink(ui::Ink::text).lines(1));
    ui::TextBox* sub = nullptr;
    if (!subtitle.isEmpty())
        sub = new ui::TextBox(subtitle, ui::TextStyle::of(Row::line).ink(ui::Ink::n400).lines(1));
    row->addLayout(personLine(new ui::Avatar(look), nameBox, sub), 1);
    for (QWidget* w : trailing) row->addWidget(w, 0, Qt::AlignVCenter);
}

void PersonRow::paintEvent(QPaintEvent*) {
    paintDivider(this);
}

ActionCircle::ActionCircle(ui::AppIconName icon, const QString& label, const QString& key,
                           std::function<void()> onTap, qreal size, QWidget* parent)
    : ChromeButton(parent) {
    setObjectName(key);
    setCircle(true);
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
    setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.sunken); });
    setTooltip(label);
    auto* glyph = new ui::AppIcon(icon, Row::actionIcon);
    glyph->setInk(ui::Ink::n200);
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    setOnTap(std::move(onTap));
}

FriendRow::FriendRow(const FriendRowData& data, Actions actions, QWidget* parent)
    : ChromeButton(parent), phone_(data.phone) {
    setObjectName(QStringLiteral("friend-row:") + data.user.id);
    setRadius(phone_ ? Row::phoneRadius : Row::radius);
    setMinimumHeight(phone_ ? Row::phoneHeight : Row::height);
    rowHold_ = new ui::MenuHold(this);
    auto* layout = contentLayout();
    layout->setContentsMargins(phone_ ? Row::phoneLeft : Row::side, Row::topBottom, Row::side,
                               Row::topBottom);
    layout->setSpacing(Row::spacing);

    auto* body = new QWidget;
    QWidget* avatar = nullptr;
    if (phone_) {
        ui::AvatarSpec look;
        look.imageUrl = data.avatarUrl;
        look.name = data.name;
        look.userId = data.user.id;
        look.size = Row::phoneAvatar;
        look.status = data.user.status.value_or(QString());
        look.deleted = data.user.deleted;
        avatar = new ui::Avatar(look);
        avatar->setObjectName(QStringLiteral("friend-avatar:") + data.user.id);
    } else {
        ui::VoiceCornerAvatar::Spec look;
        look.cutoutColor = ui::tokensOf(this).bg;  // the ring around the dot is the ground behind the row
        look.size = Row::avatar;
        look.inVoice = data.seat.has_value();
        look.imageUrl = data.avatarUrl;
        look.name = data.name;
        look.userId = data.user.id;
        look.status = data.user.status.value_or(QString());
        look.deleted = data.user.deleted;
        avatar = new ui::VoiceCornerAvatar(look);
        avatar->setObjectName(QStringLiteral("friend-voice:") + data.user.id);
    }
    auto* name = new ui::TextBox(
        data.name, ui::TextStyle::of(phone_ ? Row::phoneName : Row::name, 500).ink(ui::Ink::text).lines(1));
    auto* line =
        new ui::TextBox(data.line.text, ui::TextStyle::of(phone_ ? Row::phoneLine : Row::line).lines(1));
    line->setObjectName(QStringLiteral("friend-line:") + data.user.id);
    const PeerTone tone = data.line.tone;
    line->setStyle(line->style().ink(peerToneColour(ui::tokensOf(this), tone)));
    auto* bodyLayout = personLine(avatar, name, line);
    body->setLayout(bodyLayout);
    body->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (data.dimmed) {
        auto* effect = new QGraphicsOpacityEffect(body);
        effect->setOpacity(Row::dimmedOpacity);
        body->setGraphicsEffect(effect);
    }
    layout->addWidget(body, 1);

    const QString id = data.user.id;
    auto menu = actions.menu;
    if (phone_) {
        // One rounded "more" button; the message and call circles are left out.
        auto* more = new ui::ChromeButton;
        more->setObjectName(QStringLiteral("friend-more:") + id);
        more->setFixedSize(Row::phoneMore, Row::phoneMore);
        more->setRadius(Row::phoneMoreRadius);
        more->setTooltip(data.moreLabel);
        auto* glyph = new ui::AppIcon(ui::AppIconName::dotsThreeVertical, Row::phoneMoreIcon);
        glyph->setInk(ui::Ink::n300);
        more->contentLayout()->setContentsMargins(0, 0, 0, 0);
        more->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
        moreHold_ = new ui::MenuHold(more);
        QPointer<ui::ChromeButton> moreAt(more);
        more->setOnTap([this, moreAt, menu] {
            if (moreAt && menu) moreHold_->hold(menu(ui::globalRectOf(moreAt), std::nullopt));
        });
        layout->addWidget(more, 0, Qt::AlignVCenter);
        installEventFilter(this);
        auto* press = new ui::ContextPress(this, [this, menu](QPointF at) {
            longPressed_ = true;
            if (menu) rowHold_->hold(menu(std::nullopt, at.toPoint()));
        });
        ui::drawAtPressScale(*press);
        setOnTap([this, open = actions.open] {
            if (std::exchange(longPressed_, false)) return;
            if (open) open();
        });
        return;
    }

    auto* message = new ActionCircle(ui::AppIconName::chatCircle, data.messageLabel,
                                     QStringLiteral("friend-action:message:") + id, actions.open);
    auto* call = new ActionCircle(ui::AppIconName::phone, data.callLabel,
                                  QStringLiteral("friend-action:call:") + id, actions.call);
    // Without a call to start the circle is dimmed, and its tooltip still says why.
    if (!actions.call) {
        call->setToolTip(ui::plainToolTip(data.callLabel));
        call->setAttribute(Qt::WA_NoMousePropagation);  // a press on it does not open the chat under it
    }
    auto* more = new ActionCircle(ui::AppIconName::dotsThreeVertical, data.moreLabel,
                                  QStringLiteral("friend-action:more:") + id, nullptr);
    moreHold_ = new ui::MenuHold(more);
    QPointer<ActionCircle> moreAt(more);
    more->setOnTap([this, moreAt, menu] {
        if (!moreAt || !menu) return;
        moreHold_->hold(menu(ui::globalRectOf(moreAt), std::nullopt));
    });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(Row::actionsSpacing);
    buttons->addWidget(message);
    buttons->addWidget(call);
    buttons->addWidget(more);
    layout->addLayout(buttons);

    setOnTap(actions.open);
    setOnSecondaryTap([this, menu](QPoint at) {
        if (menu) rowHold_->hold(menu(std::nullopt, at));
    });
}

bool FriendRow::eventFilter(QObject* watched, QEvent* event) {
    // A new press starts afresh, also when the release of a long press never came back to the row.
    if (watched == this && event->type() == QEvent::MouseButtonPress) longPressed_ = false;
    return ChromeButton::eventFilter(watched, event);
}

void FriendRow::paintEvent(QPaintEvent* event) {
    ChromeButton::paintEvent(event);
    if (phone_) return;  // phone rows go without the divider
    QPainter p(this);
    p.fillRect(QRectF(Row::dividerInset, 0, width() - 2 * Row::dividerInset, 1), ui::tokensOf(this).divider);
}

}  // namespace talemo::friends
