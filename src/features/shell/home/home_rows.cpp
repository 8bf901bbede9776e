#include "features/shell/home/home_rows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "features/friends/dm_preview.h"
#include "features/friends/self_chats.h"
#include "features/messages/markdown/message_tokens.h"
#include "features/settings/local_nicknames.h"
#include "features/shell/home/dm_row_actions.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::home {

using contracts::DmPayload;
using friends::DmPreviewDraft;
using friends::DmPreviewEmpty;
using friends::DmPreviewMessage;
using friends::DmPreviewTyping;
using ui::AppIconName;

namespace {

constexpr qreal kAvatar = 44;

ui::AppIcon* smallIcon(AppIconName icon, qreal size, ui::Ink ink, const QString& key = {}) {
    auto* i = new ui::AppIcon(icon, size);
    i->setInk(ink);
    i->setFixedSize(static_cast<int>(size), static_cast<int>(size));
    if (!key.isEmpty()) i->setObjectName(key);
    i->hide();
    return i;
}

std::optional<AppIconName> iconOf(friends::PreviewIcon icon) {
    switch (icon) {
        case friends::PreviewIcon::none:
            return std::nullopt;
        case friends::PreviewIcon::videoCamera:
            return AppIconName::videoCamera;
        case friends::PreviewIcon::image:
            return AppIconName::image;
        case friends::PreviewIcon::gif:
            return AppIconName::gif;
        case friends::PreviewIcon::musicNote:
            return AppIconName::musicNote;
        case friends::PreviewIcon::microphone:
            return AppIconName::microphone;
        case friends::PreviewIcon::file:
            return AppIconName::file;
        case friends::PreviewIcon::phone:
            return AppIconName::phone;
    }
    return std::nullopt;
}

ui::TextStyle previewStyle() {
    return ui::TextStyle::of(13.5, 400, 1.55).ink(ui::Ink::n400).lines(1);
}

// A message text as one line.
QString oneLine(const QString& text) {
    QString out = text;
    out.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
    return out.simplified();
}

// The last message as its one-line preview: markdown flattened, the peer's mentions named.
QString lastMessageLine(const contracts::DmPayload& chat, const QString& peerName,
                        const i18n::Translator& tr) {
    const QString peerId = chat.user.id;
    const markdown::NameLookup userName = [&](const QString& id) -> std::optional<QString> {
        if (id == peerId) return peerName;
        return std::nullopt;
    };
    return markdown::resolvePreviewText(chat.lastMessage.value_or(QString()), {},
                                        tr.t("channel.link.unknown"), userName);
}

}  // namespace

HomeChatMark homeChatMark(const DmPayload& chat, const HomeChatRowInputs& in, bool self, bool selfDefault) {
    const int unread = (self || in.selected) ? 0 : in.unread;
    if (unread >= 1) return HomeChatMark::count;
    if (chat.manualUnread && !self && !in.selected) return HomeChatMark::manualUnread;
    if (in.failed) return HomeChatMark::failed;
    if (chat.pinPosition || selfDefault || chat.user.system) return HomeChatMark::pinned;
    return HomeChatMark::none;
}

HomeChatRowData homeChatRowData(const DmPayload& chat, const HomeChatRowInputs& in,
                                const i18n::Translator& tr) {
    HomeChatRowData d;
    d.conversationId = chat.conversationId;
    d.self = in.ownId && chat.user.id == *in.ownId;
    d.selfDefault = d.self && (!chat.title || chat.title->isEmpty());
    d.system = chat.user.system;
    d.peerId = chat.user.id;
    d.peerStatus = chat.user.status.value_or(QString());
    d.peerDeleted = chat.user.deleted;
    d.nameDimmed = chat.user.deleted && !d.self;
    d.name = d.self ? friends::selfChatName(chat, tr) : dmDisplayName(chat);
    d.muted = !d.self && in.muted;
    d.selected = in.selected;
    d.unread = (d.self || in.selected) ? 0 : in.unread;
    d.callLive = !d.self && chat.callActive;
    d.sending = in.sending;
    d.time = in.time;
    const bool typing = !d.self && in.typing.has_value();
    friends::DmRowFlags flags;
    flags.recording = typing && *in.typing == friends::TypingKind::voice;
    flags.recordingVideo = typing && *in.typing == friends::TypingKind::video;
    const bool textTyping = typing && *in.typing == friends::TypingKind::text;
    std::optional<QString> draft;
    if (in.draft) draft = oneLine(*in.draft).trimmed();
    d.preview = friends::dmRowPreview(chat, draft, lastMessageLine(chat, dmDisplayName(chat), tr), in.ownId,
                                      tr, textTyping, d.unread, flags);
    const bool message = std::holds_alternative<DmPreviewMessage>(d.preview);
    if (message && !d.sending) d.ticks = friends::dmTicks(chat, in.ownId);
    if (!message) d.sending = false;
    d.mark = homeChatMark(chat, in, d.self, d.selfDefault);
    d.unreadReactions = in.unreadReactions;
    return d;
}

// ---- frame

HomeChatRowFrame::HomeChatRowFrame(QWidget* parent) : ChromeButton(parent) {
    setRadius(8);
    setFeedback(ui::ChromeFeedback::underlay);
    setFixedHeight(62);
    auto* row = contentLayout();
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(12);
    avatarSlot_ = new QWidget;
    avatarSlot_->setFixedSize(static_cast<int>(kAvatar), static_cast<int>(kAvatar));
    avatarSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    new QHBoxLayout(avatarSlot_);
    avatarSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(avatarSlot_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addStretch(1);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    name_ = new ui::TextBox({}, ui::TextStyle::of(15, 500).ink(ui::Ink::text).lines(1));
    title->addWidget(name_, 0);
    badges_ = new QHBoxLayout;
    badges_->setSpacing(6);
    title->addLayout(badges_);
    title->addStretch(1);
    titleEnd_ = new QHBoxLayout;
    titleEnd_->setSpacing(3);
    title->addLayout(titleEnd_);
    column->addLayout(title);

    previewLine_ = new QWidget;
    auto* preview = new QHBoxLayout(previewLine_);
    preview->setContentsMargins(0, 0, 0, 0);
    preview->setSpacing(8);
    preview_ = new ui::TextBox({}, previewStyle());
    preview->addWidget(preview_, 1);
    previewEnd_ = new QHBoxLayout;
    previewEnd_->setSpacing(6);
    preview->addLayout(previewEnd_);
    column->addWidget(previewLine_);
    column->addStretch(1);
    row->addLayout(column, 1);
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(preview_), previewLine_}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setBackgroundOf([this](const ui::Tokens& t) -> std::optional<QColor> {
        if (selected_) return ui::tint(t.text, 0.08);
        return std::nullopt;
    });
    hold_ = std::make_unique<ui::MenuHold>(this);
    setOnSecondaryTap([this](QPoint at) {
        if (!openMenu_) return;
        if (ui::Layer* menu = openMenu_(at)) hold_->hold(menu);
    });
}

HomeChatRowFrame::~HomeChatRowFrame() = default;

void HomeChatRowFrame::setMenu(std::function<ui::Layer*(QPoint)> open) {
    openMenu_ = std::move(open);
}

void HomeChatRowFrame::setAvatar(QWidget* avatar) {
    if (avatar_) {
        // Deleted later: the avatar may be among the widgets a scheme change is walking.
        avatar_->hide();
        avatar_->setObjectName(QString());
        avatar_->deleteLater();
    }
    avatar_ = avatar;
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatarSlot_->layout()->addWidget(avatar);
}

void HomeChatRowFrame::setPreviewShown(bool shown) {
    previewLine_->setVisible(shown);
}

void HomeChatRowFrame::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setActive(selected);
    update();
}

// ---- direct-chat row

HomeChatRow::HomeChatRow(QWidget* parent) : HomeChatRowFrame(parent) {
    seal_ = smallIcon(AppIconName::sealCheckFill, 14, ui::Ink::accent);
    mutedIcon_ = smallIcon(AppIconName::bellSlashFill, 13, ui::Ink::n400);
    badges()->addWidget(seal_);
    badges()->addWidget(mutedIcon_);
    callLive_ = smallIcon(AppIconName::phoneFill, 14, ui::Ink::accent);
    sending_ = smallIcon(AppIconName::clock, 13, ui::Ink::n400);
    ticks_ = smallIcon(AppIconName::check, 14, ui::Ink::n400);
    time_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::n400).lines(1));
    time_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleEnd()->addWidget(callLive_);
    titleEnd()->addSpacing(3);
    titleEnd()->addWidget(sending_);
    titleEnd()->addWidget(ticks_);
    titleEnd()->addWidget(time_);
    count_ = new ui::CountBadge(0, ui::CountBadge::Look{20, 11.5, 6, false, std::nullopt, 0});
    count_->hide();
    failed_ = smallIcon(AppIconName::warningCircleFill, 20, ui::Ink::danger);
    pin_ = smallIcon(AppIconName::pushPinFill, 14, ui::Ink::n400);
    reactionMark_ = smallIcon(AppIconName::heartFill, 14, ui::Ink::danger);
    previewEnd()->addWidget(reactionMark_);
    previewEnd()->addWidget(count_);
    previewEnd()->addWidget(failed_);
    previewEnd()->addWidget(pin_);
    previewIcon_ = smallIcon(AppIconName::image, 15, ui::Ink::n400);
    static_cast<QHBoxLayout*>(preview()->parentWidget()->layout())->insertWidget(0, previewIcon_);
    static_cast<QHBoxLayout*>(preview()->parentWidget()->layout())->insertSpacing(1, -4);
}

HomeChatRow::~HomeChatRow() = default;

bool HomeChatRow::event(QEvent* event) {
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::Show) {
        // After the walk over the window's widgets that sent the event.
        QMetaObject::invokeMethod(
            this, [this] { syncCutout(); }, Qt::QueuedConnection);
    }
    return HomeChatRowFrame::event(event);
}

void HomeChatRow::syncCutout() {
    if (!peerLook_) return;
    const auto& t = ui::tokensOf(this);
    const QColor ground = selected() ? ui::blend(ui::tint(t.text, 0.08), t.bg) : t.bg;
    if (peerLook_->cutoutColor == ground) return;
    peerLook_->cutoutColor = ground;
    auto* peer = new ui::VoiceCornerAvatar(*peerLook_);
    peer->setObjectName(QStringLiteral("dm-voice:") + data_.conversationId);
    setAvatar(peer);
}

void HomeChatRow::setData(const HomeChatRowData& d, const i18n::Translator& tr) {
    if (!first_ && d == data_) return;
    const bool avatarChanged = first_ || d.self != data_.self || d.system != data_.system ||
                               d.peerId != data_.peerId || d.peerStatus != data_.peerStatus ||
                               d.name != data_.name || d.selected != data_.selected ||
                               d.peerDeleted != data_.peerDeleted || d.selfDefault != data_.selfDefault;
    first_ = false;
    data_ = d;
    const QString id = d.conversationId;
    if (avatarChanged) {
        QWidget* avatar = nullptr;
        peerLook_.reset();
        if (d.self) {
            DmPayload disc;
            disc.conversationId = id;
            if (!d.selfDefault) disc.title = d.name;
            avatar = ui::makeSelfChatDisc(disc, kAvatar);
        } else if (d.system) {
            avatar = new IconDisc(AppIconName::logo, kAvatar, 22, IconDisc::Tone::accent);
        } else {
            ui::VoiceCornerAvatar::Spec look;
            look.size = kAvatar;
            look.name = d.name;
            look.userId = d.peerId;
            look.status = d.peerStatus;
            look.deleted = d.peerDeleted;
            look.cutoutColor = ui::envOf(this).tokens().bg;
            peerLook_ = look;
            avatar = new ui::VoiceCornerAvatar(look);
        }
        avatar->setObjectName(QStringLiteral("dm-voice:") + id);
        setAvatar(avatar);
    }
    name()->setText(d.name);
    name()->setStyle(ui::TextStyle::of(15, 500).ink(d.nameDimmed ? ui::Ink::n500 : ui::Ink::text).lines(1));
    setSelected(d.selected);
    seal_->setVisible(d.system);
    mutedIcon_->setObjectName(QStringLiteral("dm-muted:") + id);
    mutedIcon_->setVisible(d.muted);
    callLive_->setObjectName(QStringLiteral("dm-call-live:") + id);
    callLive_->setVisible(d.callLive);
    sending_->setObjectName(QStringLiteral("dm-sending:") + id);
    sending_->setVisible(d.sending);
    sending_->setToolTip(d.sending ? tr.t("message.status.sending") : QString());
    ticks_->setVisible(d.ticks.has_value());
    if (d.ticks) {
        ticks_->setIcon(*d.ticks ? AppIconName::checks : AppIconName::check);
        ticks_->setInk(*d.ticks ? ui::Ink::accent : ui::Ink::n400);
        ticks_->setObjectName((*d.ticks ? QStringLiteral("dm-read:") : QStringLiteral("dm-sent:")) + id);
    }
    time_->setText(d.time);
    time_->setVisible(!d.time.isEmpty());

    // The preview line.
    previewIcon_->hide();
    preview()->setObjectName(QString());
    if (const auto* typing = std::get_if<DmPreviewTyping>(&d.preview)) {
        const char* key = typing->kind == friends::TypingKind::video   ? i18n::trKey("chat.recordingVideo")
                          : typing->kind == friends::TypingKind::voice ? i18n::trKey("chat.recordingVoice")
                                                                       : i18n::trKey("chat.typing");
        preview()->setText(tr.t(key));
        preview()->setStyle(previewStyle().ink(ui::Ink::accent));
        preview()->setObjectName(QStringLiteral("dm-typing:") + id);
    } else if (const auto* draft = std::get_if<DmPreviewDraft>(&d.preview)) {
        preview()->setText(tr.t("chat.preview.draft") + u' ' + draft->text);
        preview()->setStyle(previewStyle().ink(ui::Ink::danger));
        preview()->setObjectName(QStringLiteral("dm-draft:") + id);
    } else if (const auto* message = std::get_if<DmPreviewMessage>(&d.preview)) {
        preview()->setText(message->text);
        preview()->setStyle(previewStyle());
        if (const auto icon = iconOf(message->icon)) {
            previewIcon_->setIcon(*icon);
            previewIcon_->show();
        }
    } else {
        preview()->setText(QString());
        preview()->setStyle(previewStyle());
    }
    setPreviewShown(true);

    // The mark at the end of the preview line, after the heart of unseen reactions (6 px apart).
    reactionMark_->setVisible(d.unreadReactions);
    reactionMark_->setObjectName(QStringLiteral("reaction-mark:") + id);
    reactionMark_->setInk(d.muted ? ui::Ink::n400 : ui::Ink::danger);
    count_->setVisible(d.mark == HomeChatMark::count || d.mark == HomeChatMark::manualUnread);
    count_->setObjectName(QStringLiteral("dm-unread:") + id);
    count_->setCount(d.mark == HomeChatMark::count ? d.unread : 0);
    failed_->setVisible(d.mark == HomeChatMark::failed);
    failed_->setObjectName(QStringLiteral("dm-failed:") + id);
    failed_->setAccessibleName(tr.t("message.notSent"));
    pin_->setVisible(d.mark == HomeChatMark::pinned);
    pin_->setObjectName(QStringLiteral("dm-pin:") + id);
    syncCutout();
}

// ---- special rows

HomeArchiveRow::HomeArchiveRow(QWidget* parent) : HomeChatRowFrame(parent) {
    setAvatar(new IconDisc(AppIconName::archive, kAvatar, 20, IconDisc::Tone::sunken));
    preview()->setObjectName(QStringLiteral("dm-archive-hint"));
}

void HomeArchiveRow::setCount(int count, const QString& label) {
    name()->setText(label);
    preview()->setText(QString::number(count));
}

HomeFriendRow::HomeFriendRow(QWidget* parent) : HomeChatRowFrame(parent) {
    setPreviewShown(false);
}

void HomeFriendRow::setUser(const contracts::UserPayload& user) {
    if (user_ && *user_ == user) return;
    user_ = user;
    const auto nickname = settings::LocalNicknames::current().value(user.id);
    const QString name = nickname && !nickname->isEmpty() ? *nickname : user.username;
    ui::VoiceCornerAvatar::Spec look;
    look.size = kAvatar;
    look.name = name;
    look.userId = user.id;
    look.status = user.status.value_or(QString());
    look.cutoutColor = ui::envOf(this).tokens().bg;
    setAvatar(new ui::VoiceCornerAvatar(look));
    this->name()->setText(name);
}

HomeFavoritesStarterRow::HomeFavoritesStarterRow(const QString& name, const QString& hint, QWidget* parent)
    : HomeChatRowFrame(parent) {
    setAvatar(new ui::FavoritesAvatar(kAvatar, false));
    this->name()->setText(name);
    preview()->setText(hint);
}

namespace {

// The circle of a "new" row: dashed with a plus, or filled.
class NewCircle : public QWidget {
public:
    explicit NewCircle(bool dashed) : dashed_(dashed) {
        setFixedSize(static_cast<int>(kAvatar), static_cast<int>(kAvatar));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (dashed_) {
            QPen pen(t.step(500), 1);
            pen.setDashPattern({3, 3});
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(t.sunken);
        }
        p.drawEllipse(box);
        ui::paintAppIcon(p, QRectF(rect()), dashed_ ? AppIconName::plus : AppIconName::lockKey, 18,
                         t.step(300));
    }

private:
    bool dashed_;
};

}  // namespace

HomeNewRow::HomeNewRow(bool dashed, const QString& text, QWidget* parent) : ChromeButton(parent) {
    setRadius(8);
    setFixedHeight(56);
    auto* row = contentLayout();
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(12);
    row->addWidget(new NewCircle(dashed), 0, Qt::AlignVCenter);
    auto* label = new ui::TextBox(text, ui::TextStyle::of(14.5).ink(ui::Ink::n300).lines(1));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1, Qt::AlignVCenter);
}

HomeSafeRow::HomeSafeRow(QWidget* parent) : HomeChatRowFrame(parent) {
    time_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::n400).lines(1).figures());
    time_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleEnd()->addWidget(time_);
    pin_ = smallIcon(AppIconName::pushPinFill, 14, ui::Ink::n400);
    previewEnd()->addWidget(pin_);
}

void HomeSafeRow::setSafe(const DmPayload& safe, bool unlocked, bool selected, const QString& time,
                          const QString& stateLine) {
    const std::pair<bool, bool> disc{unlocked, true};
    if (disc_ != disc) {
        disc_ = disc;
        setAvatar(new IconDisc(unlocked ? AppIconName::lockKeyOpen : AppIconName::lockKey, kAvatar, 20,
                               IconDisc::Tone::quiet));
    }
    name()->setText(safe.title.value_or(QString()));
    preview()->setText(stateLine);
    preview()->setObjectName(QStringLiteral("safe-state:") + safe.conversationId);
    time_->setText(time);
    time_->setVisible(!time.isEmpty());
    pin_->setObjectName(QStringLiteral("safe-pin:") + safe.conversationId);
    pin_->setVisible(safe.pinPosition.has_value());
    setSelected(selected);
}

IconDisc::IconDisc(AppIconName icon, qreal size, qreal iconSize, Tone tone, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), iconSize_(iconSize), tone_(tone) {
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
}

QSize IconDisc::sizeHint() const {
    return {static_cast<int>(size_), static_cast<int>(size_)};
}

void IconDisc::paintEvent(QPaintEvent*) {
    const auto& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = t.sunken;
    QColor ink = t.step(200);
    if (tone_ == Tone::accent) {
        fill = t.accent;
        ink = QColor(Qt::white);
    } else if (tone_ == Tone::quiet) {
        fill = t.accent800;
        ink = t.accent100;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()));
    ui::paintAppIcon(p, QRectF(rect()), icon_, iconSize_, ink);
}

}  // namespace talemo::home
