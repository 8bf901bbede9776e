#include "features/home/home_rows.h"

#include "features/safes/screens/safe_widgets.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/translator.h"
#include "features/friends/dm_preview.h"
#include "features/friends/self_chats.h"
#include "features/home/dm_row_actions.h"
#include "features/home/home_row_metrics.h"
#include "features/preferences/local_nicknames.h"
#include "shared/markdown/message_tokens.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"
#include "shared/widgets/surfaces.h"

namespace talemo::home {

using contracts::DmPayload;
using friends::DmPreviewDraft;
using friends::DmPreviewEmpty;
using friends::DmPreviewMessage;
using friends::DmPreviewTyping;
using ui::AppIconName;

namespace {

using M = HomeRowMetrics;
constexpr qreal kAvatar = M::avatar;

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
    return ui::TextStyle::of(M::previewText, 400, M::previewLineHeight).ink(ui::Ink::n400).lines(1);
}

ui::TextStyle nameStyle(bool dimmed) {
    return ui::TextStyle::of(M::nameText, 500).ink(dimmed ? ui::Ink::n500 : ui::Ink::text).lines(1);
}

ui::TextStyle timeStyle() {
    return ui::TextStyle::of(M::timeText).ink(ui::Ink::n400).lines(1);
}

ui::CountBadge::Look countLook() {
    return ui::CountBadge::Look{M::count, M::countText, M::countPadding, false, std::nullopt, 0};
}

// The preview line of a chat row: its text, style, icon and, for typing and drafts, its key's prefix.
struct PreviewLook {
    QString text;
    ui::TextStyle style = previewStyle();
    std::optional<AppIconName> icon;
    QLatin1String keyPrefix;
};

PreviewLook previewLook(const HomeChatRowData& d, const i18n::Translator& tr) {
    PreviewLook look;
    if (const auto* typing = std::get_if<DmPreviewTyping>(&d.preview)) {
        const char* key = typing->kind == friends::TypingKind::video   ? i18n::trKey("chat.recordingVideo")
                          : typing->kind == friends::TypingKind::voice ? i18n::trKey("chat.recordingVoice")
                                                                       : i18n::trKey("chat.typing");
        look.text = tr.t(key);
        look.style = previewStyle().ink(ui::Ink::accent);
        look.keyPrefix = QLatin1String("dm-typing:");
    } else if (const auto* draft = std::get_if<DmPreviewDraft>(&d.preview)) {
        look.text = tr.t("chat.preview.draft") + u' ' + draft->text;
        look.style = previewStyle().ink(ui::Ink::danger);
        look.keyPrefix = QLatin1String("dm-draft:");
    } else if (const auto* message = std::get_if<DmPreviewMessage>(&d.preview)) {
        look.text = message->text;
        look.icon = iconOf(message->icon);
    }
    return look;
}

// A message text as one line.
QString oneLine(const QString& text) {
    QString out = text;
    out.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
    return out.simplified();
}

// A message or draft text as its one-line preview: markdown flattened, the peer's mentions named, no wire
// token left (a draft holds the composer's wire text).
QString previewLine(const QString& text, const contracts::DmPayload& chat, const QString& peerName,
                    const i18n::Translator& tr) {
    const QString peerId = chat.user.id;
    const markdown::NameLookup userName = [&](const QString& id) -> std::optional<QString> {
        if (id == peerId) return peerName;
        return std::nullopt;
    };
    return markdown::resolvePreviewText(text, {}, tr.t("channel.link.unknown"), userName);
}

QString lastMessageLine(const contracts::DmPayload& chat, const QString& peerName,
                        const i18n::Translator& tr) {
    return previewLine(chat.lastMessage.value_or(QString()), chat, peerName, tr);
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
    if (!d.self && !d.system && !d.peerDeleted) d.peerAvatarUrl = in.avatarUrl;
    d.nameDimmed = chat.user.deleted && !d.self;
    d.name = d.self ? friends::selfChatName(chat, tr) : dmDisplayName(chat);
    d.muted = !d.self && in.muted;
    d.selected = in.selected;
    d.unread = (d.self || in.selected) ? 0 : in.unread;
    d.callLive = !d.self && in.callLive;
    d.sending = in.sending;
    d.time = in.time;
    const bool typing = !d.self && in.typing.has_value();
    friends::DmRowFlags flags;
    flags.recording = typing && *in.typing == friends::TypingKind::voice;
    flags.recordingVideo = typing && *in.typing == friends::TypingKind::video;
    const bool textTyping = typing && *in.typing == friends::TypingKind::text;
    std::optional<QString> draft;
    if (in.draft) draft = oneLine(previewLine(*in.draft, chat, dmDisplayName(chat), tr)).trimmed();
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
    setRadius(M::radius);
    setFeedback(ui::ChromeFeedback::underlay);
    setFixedHeight(M::height);
    auto* row = contentLayout();
    row->setContentsMargins(M::side, 0, M::side, 0);
    row->setSpacing(M::avatarGap);
    avatarSlot_ = new QWidget;
    avatarSlot_->setFixedSize(static_cast<int>(kAvatar), static_cast<int>(kAvatar));
    avatarSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    new QHBoxLayout(avatarSlot_);
    avatarSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(avatarSlot_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(M::lineGap);
    column->addStretch(1);
    auto* title = new QHBoxLayout;
    title->setSpacing(M::titleSpacing);
    name_ = new ui::TextBox({}, nameStyle(false));
    title->addWidget(name_, 0);
    badges_ = new QHBoxLayout;
    badges_->setSpacing(M::badgeSpacing);
    title->addLayout(badges_);
    title->addStretch(1);
    titleEnd_ = new QHBoxLayout;
    titleEnd_->setSpacing(M::titleEndSpacing);
    title->addLayout(titleEnd_);
    column->addLayout(title);

    previewLine_ = new QWidget;
    auto* preview = new QHBoxLayout(previewLine_);
    preview->setContentsMargins(0, 0, 0, 0);
    preview->setSpacing(M::previewSpacing);
    preview_ = new ui::TextBox({}, previewStyle());
    preview->addWidget(preview_, 1);
    previewEnd_ = new QHBoxLayout;
    previewEnd_->setSpacing(M::markSpacing);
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
    seal_ = smallIcon(AppIconName::sealCheckFill, M::seal, ui::Ink::accent);
    mutedIcon_ = smallIcon(AppIconName::bellSlashFill, M::muted, ui::Ink::n400);
    badges()->addWidget(seal_);
    badges()->addWidget(mutedIcon_);
    callLive_ = smallIcon(AppIconName::phoneFill, M::callLive, ui::Ink::accent);
    sending_ = smallIcon(AppIconName::clock, M::sending, ui::Ink::n400);
    ticks_ = smallIcon(AppIconName::check, M::ticks, ui::Ink::n400);
    time_ = new ui::TextBox({}, timeStyle());
    time_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleEnd()->addWidget(callLive_);
    titleEnd()->addSpacing(M::callGap);
    titleEnd()->addWidget(sending_);
    titleEnd()->addWidget(ticks_);
    titleEnd()->addWidget(time_);
    count_ = new ui::CountBadge(0, countLook());
    count_->hide();
    failed_ = smallIcon(AppIconName::warningCircleFill, M::failed, ui::Ink::danger);
    pin_ = smallIcon(AppIconName::pushPinFill, M::pin, ui::Ink::n400);
    reactionMark_ = smallIcon(AppIconName::heartFill, M::heart, ui::Ink::danger);
    previewEnd()->addWidget(reactionMark_);
    previewEnd()->addWidget(count_);
    previewEnd()->addWidget(failed_);
    previewEnd()->addWidget(pin_);
    previewIcon_ = smallIcon(AppIconName::image, M::previewIcon, ui::Ink::n400);
    static_cast<QHBoxLayout*>(preview()->parentWidget()->layout())->insertWidget(0, previewIcon_);
    static_cast<QHBoxLayout*>(preview()->parentWidget()->layout())->insertSpacing(1, M::previewIconPull);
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
                               d.peerDeleted != data_.peerDeleted || d.selfDefault != data_.selfDefault ||
                               d.peerAvatarUrl != data_.peerAvatarUrl;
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
            avatar = new ui::ServiceChatAvatar(kAvatar);
        } else {
            ui::VoiceCornerAvatar::Spec look;
            look.size = kAvatar;
            look.imageUrl = d.peerAvatarUrl;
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
    name()->setStyle(nameStyle(d.nameDimmed));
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
    const PreviewLook look = previewLook(d, tr);
    preview()->setText(look.text);
    preview()->setStyle(look.style);
    preview()->setObjectName(look.keyPrefix.isEmpty() ? QString() : QString(look.keyPrefix) + id);
    previewIcon_->setVisible(look.icon.has_value());
    if (look.icon) previewIcon_->setIcon(*look.icon);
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

// ---- the painted direct-chat row

namespace {

// One item of a row or column as Qt's box layout sees it: its preferred and least size, whether it is empty
// (a hidden widget, a spacing) and its stretch; `place` gives its size and position the way QBoxLayout
// does, so the painted row has the widget row's boxes to the pixel.
struct Slot {
    int hint = 0;
    int min = 0;
    bool empty = false;
    int stretch = 0;
    int size = 0;
    int pos = 0;
    int smart() const { return stretch > 0 ? min : hint; }
};

Slot widgetSlot(bool shown, int hint, int min, int stretch = 0) {
    if (!shown) return Slot{0, 0, true, 0};
    return Slot{hint, min, false, stretch};
}

// The box layout's sharing of `space` among the slots, with `spacing` between non-empty ones (fixed point
// in 1/256 as the layout engine rounds).
void place(std::vector<Slot>& slots, int start, int space, int spacing) {
    const auto fRound = [](long long v) { return v % 256 < 128 ? v / 256 : 1 + v / 256; };
    int sumSpacing = 0, cHint = 0, cMin = 0, sumStretch = 0;
    bool seen = false;
    for (const Slot& s : slots) {
        cHint += s.smart();
        cMin += s.min;
        sumStretch += s.stretch;
        if (!s.empty) {
            if (seen) sumSpacing += spacing;
            seen = true;
        }
    }
    std::vector<bool> done(slots.size(), false);
    int left = space - sumSpacing;
    if (left < cMin) {
        for (Slot& s : slots) s.size = s.min;
    } else if (left < cHint) {
        // Less room than wanted: each item that can give some gives an equal share.
        int n = static_cast<int>(slots.size());
        int overdraft = cHint - left;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].min >= slots[i].smart()) {
                slots[i].size = slots[i].smart();
                done[i] = true;
                --n;
            }
        }
        bool finished = n == 0;
        while (!finished) {
            finished = true;
            const long long over = static_cast<long long>(overdraft) * 256;
            long long w = 0;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (done[i]) continue;
                w += over / n;
                const long long taken = fRound(w);
                slots[i].size = slots[i].smart() - static_cast<int>(taken);
                w -= taken * 256;
                if (slots[i].size < slots[i].min) {
                    done[i] = true;
                    slots[i].size = slots[i].min;
                    finished = false;
                    overdraft -= slots[i].smart() - slots[i].min;
                    --n;
                    break;
                }
            }
        }
    } else {
        // Room to spare: spacings keep their sizes, the rest goes to the stretching items by their stretch.
        int n = static_cast<int>(slots.size());
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].empty && slots[i].stretch == 0) {
                slots[i].size = slots[i].smart();
                done[i] = true;
                left -= slots[i].size;
                --n;
            }
        }
        bool finished = n == 0;
        while (!finished) {
            finished = true;
            const long long room = static_cast<long long>(left) * 256;
            long long w = 0;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (done[i]) continue;
                w += sumStretch > 0 ? room * slots[i].stretch / sumStretch : room / n;
                const long long taken = fRound(w);
                slots[i].size = static_cast<int>(taken);
                w -= taken * 256;
                if (slots[i].size < slots[i].smart()) {
                    slots[i].size = slots[i].smart();
                    done[i] = true;
                    left -= slots[i].smart();
                    sumStretch -= slots[i].stretch;
                    --n;
                    finished = false;
                    break;
                }
            }
        }
    }
    int at = start;
    std::size_t last = slots.size();
    for (std::size_t i = slots.size(); i-- > 0;) {
        if (!slots[i].empty) {
            last = i;
            break;
        }
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].pos = at;
        at += slots[i].size;
        if (!slots[i].empty && i < last) at += spacing;
    }
}

// A fixed widget of `size` in a box of the row's height, centred as the layout centres it.
QRect centred(const Slot& s, int size, int top, int height) {
    return QRect(s.pos, top + (height - size) / 2, size, size);
}

int textWidth(const QString& text, const ui::TextStyle& style) {
    return static_cast<int>(ui::measureText(text, style, 0).width());
}

int textHeight(const QString& text, const ui::TextStyle& style) {
    return ui::measureText(text, style, 0).toSize().height();
}

}  // namespace

namespace {

// What a painted row's avatar looks like: the rows of one peer share one picture, so a new preview
// repaints its row but not its avatar.
struct AvatarLook {
    int kind = 0;  // 0 peer, 1 own notes, 2 titled own notes, 3 the service
    QString id, name, status;
    bool deleted = false;
    QRgb ring = 0, bg = 0, text = 0;
    qreal dpr = 1;
    qint64 picture = 0;  // the cache key of the peer's picture; 0: letters
    bool operator==(const AvatarLook&) const = default;
};

size_t qHash(const AvatarLook& a, size_t seed = 0) {
    return qHashMulti(seed, a.kind, a.id, a.name, a.status, a.deleted, a.ring, a.bg, a.text, a.dpr,
                      a.picture);
}

QImage peerFace(const HomeChatRowData& d, qreal dpr, QWidget* requester) {
    if (d.self || d.system || d.peerAvatarUrl.isEmpty()) return {};
    return ui::paintedAvatarPicture(d.peerAvatarUrl, static_cast<int>(std::ceil(M::avatar * dpr)), requester);
}

// `face`: the peer's picture (letters while it is null).
QPixmap avatarPicture(const HomeChatRowData& d, const ui::Tokens& t, qreal dpr, const QImage& face) {
    AvatarLook key;
    key.kind = d.self ? (d.selfDefault ? 1 : 2) : d.system ? 3 : 0;
    key.id = d.self ? d.conversationId : d.peerId;
    key.name = d.system || (d.self && d.selfDefault) ? QString() : d.name;
    key.status = key.kind == 0 ? d.peerStatus : QString();
    key.deleted = key.kind == 0 && d.peerDeleted;
    key.ring = (d.selected ? ui::blend(ui::tint(t.text, 0.08), t.bg) : t.bg).rgba();
    key.bg = t.bg.rgba();
    key.text = t.text.rgba();
    key.dpr = dpr;
    key.picture = face.isNull() ? 0 : face.cacheKey();
    static QHash<AvatarLook, QPixmap> cache;
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return it.value();
    if (cache.size() >= 1024) cache.clear();
    QPixmap picture(QSize(M::avatar, M::avatar) * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    const QRectF box(0, 0, M::avatar, M::avatar);
    if (key.kind == 1) {
        ui::FavoritesAvatar::paint(p, box, true, std::nullopt, t);
    } else if (key.kind == 3) {
        ui::ServiceChatAvatar::paint(p, box, t);
    } else {
        ui::AvatarSpec look;
        look.name = d.name;
        look.userId = key.id;
        look.size = kAvatar;
        if (key.kind == 2) {
            look.letters = 1;
        } else {
            look.deleted = d.peerDeleted;
            look.status = d.peerStatus;
            look.dotSize = ui::Avatar::desktopDotSize(kAvatar);
            look.dotBorderColor = QColor::fromRgba(key.ring);
            look.dotBorderWidth = M::avatarDotBorder;
        }
        ui::paintLetterAvatar(p, box, look, t, false, face);
    }
    p.end();
    cache.insert(key, picture);
    return picture;
}

}  // namespace

struct HomeChatRowPaint::Boxes {
    explicit Boxes(const i18n::Translator& t) : tr(t) {}
    i18n::Translator tr;
    PreviewLook preview;
    int width = -1;
    QRect avatar, name, seal, muted, callLive, sending, ticks, time, previewIcon, previewText, previewLine,
        heart, count, failed, pin;
};

HomeChatRowPaint::HomeChatRowPaint(HomeChatRowData data, const i18n::Translator& tr)
    : data_(std::move(data)), boxes_(std::make_unique<Boxes>(tr)) {
    boxes_->preview = previewLook(data_, tr);
}

HomeChatRowPaint::~HomeChatRowPaint() = default;

void HomeChatRowPaint::layout(int width) {
    Boxes& b = *boxes_;
    if (b.width == width) return;
    b.width = width;
    const HomeChatRowData& d = data_;
    constexpr int kHeight = M::height;
    // The row: its margin, the avatar centred, the gap, the column.
    b.avatar = QRect(M::side, (kHeight - M::avatar) / 2, M::avatar, M::avatar);
    const int columnX = M::side + M::avatar + M::avatarGap;
    const int columnW = std::max(0, width - M::side - columnX);

    // The title line: name, badges (seal, muted), stretch, the end (call, sending, ticks, time).
    const ui::TextStyle nameLook = nameStyle(d.nameDimmed);
    const bool timeShown = !d.time.isEmpty();
    const int timeW = timeShown ? textWidth(d.time, timeStyle()) : 0;
    std::vector<Slot> badges = {widgetSlot(d.system, M::seal, M::seal),
                                widgetSlot(d.muted, M::muted, M::muted)};
    std::vector<Slot> end = {
        widgetSlot(d.callLive, M::callLive, M::callLive), Slot{M::callGap, M::callGap, true, 0},
        widgetSlot(d.sending, M::sending, M::sending), widgetSlot(d.ticks.has_value(), M::ticks, M::ticks),
        widgetSlot(timeShown, timeW, 0)};
    // A nested row's wanted and least widths, and whether it shows anything.
    const auto nested = [](std::vector<Slot> items, int spacing) {
        Slot outer{0, 0, true, 0};
        bool seen = false;
        for (const Slot& s : items) {
            if (!s.empty && seen) {
                outer.hint += spacing;
                outer.min += spacing;
            }
            seen = seen || !s.empty;
            outer.hint += s.hint;
            outer.min += s.min;
            outer.empty = outer.empty && s.empty;
        }
        return outer;
    };
    const int nameH = textHeight(d.name, nameLook);
    int titleH = nameH;
    if (d.system) titleH = std::max(titleH, M::seal);
    if (d.muted) titleH = std::max(titleH, M::muted);
    if (d.callLive) titleH = std::max(titleH, M::callLive);
    if (d.ticks) titleH = std::max(titleH, M::ticks);
    if (d.sending) titleH = std::max(titleH, M::sending);
    if (timeShown) titleH = std::max(titleH, textHeight(d.time, timeStyle()));

    // The preview line: its icon, -4, the text (stretching), the end (heart, count, failed, pin).
    const bool countShown = d.mark == HomeChatMark::count || d.mark == HomeChatMark::manualUnread;
    const int countN = d.mark == HomeChatMark::count ? d.unread : 0;
    const int countW = countShown ? ui::CountBadge::sizeFor(countN, countLook()).width() : 0;
    std::vector<Slot> marks = {widgetSlot(d.unreadReactions, M::heart, M::heart),
                               widgetSlot(countShown, countW, countW),
                               widgetSlot(d.mark == HomeChatMark::failed, M::failed, M::failed),
                               widgetSlot(d.mark == HomeChatMark::pinned, M::pin, M::pin)};
    const PreviewLook& look = b.preview;
    int previewH = textHeight(look.text, look.style);
    if (look.icon) previewH = std::max(previewH, M::previewIcon);
    if (countShown) previewH = std::max(previewH, M::count);
    if (d.mark == HomeChatMark::failed) previewH = std::max(previewH, M::failed);
    if (d.unreadReactions) previewH = std::max(previewH, M::heart);
    if (d.mark == HomeChatMark::pinned) previewH = std::max(previewH, M::pin);

    // The column: stretch, title, 3, preview line, stretch.
    std::vector<Slot> column = {Slot{0, 0, true, 1}, Slot{titleH, titleH, false, 0},
                                Slot{previewH, previewH, false, 0}, Slot{0, 0, true, 1}};
    place(column, 0, kHeight, M::lineGap);
    const int titleY = column[1].pos;
    const int previewY = column[2].pos;

    std::vector<Slot> title = {Slot{textWidth(d.name, nameLook), 0, false, 0},
                               nested(badges, M::badgeSpacing), Slot{0, 0, true, 1},
                               nested(end, M::titleEndSpacing)};
    place(title, columnX, columnW, M::titleSpacing);
    b.name = QRect(title[0].pos, titleY, title[0].size, titleH);
    place(badges, title[1].pos, title[1].size, M::badgeSpacing);
    b.seal = d.system ? centred(badges[0], M::seal, titleY, titleH) : QRect();
    b.muted = d.muted ? centred(badges[1], M::muted, titleY, titleH) : QRect();
    place(end, title[3].pos, title[3].size, M::titleEndSpacing);
    b.callLive = d.callLive ? centred(end[0], M::callLive, titleY, titleH) : QRect();
    b.sending = d.sending ? centred(end[2], M::sending, titleY, titleH) : QRect();
    b.ticks = d.ticks ? centred(end[3], M::ticks, titleY, titleH) : QRect();
    b.time = timeShown ? QRect(end[4].pos, titleY, end[4].size, titleH) : QRect();

    b.previewLine = QRect(columnX, previewY, columnW, previewH);
    // The icon stands 4 from the text (the line's spacing less 4); without it the text starts the line.
    const int iconGap = look.icon ? M::previewIconPull : 0;
    std::vector<Slot> line = {
        widgetSlot(look.icon.has_value(), M::previewIcon, M::previewIcon), Slot{iconGap, iconGap, true, 0},
        Slot{textWidth(look.text, look.style), 0, false, 1}, nested(marks, M::markSpacing)};
    place(line, columnX, columnW, M::previewSpacing);
    b.previewIcon = look.icon ? centred(line[0], M::previewIcon, previewY, previewH) : QRect();
    b.previewText = QRect(line[2].pos, previewY, line[2].size, previewH);
    place(marks, line[3].pos, line[3].size, M::markSpacing);
    b.heart = d.unreadReactions ? centred(marks[0], M::heart, previewY, previewH) : QRect();
    b.count =
        countShown ? QRect(marks[1].pos, previewY + (previewH - M::count) / 2, countW, M::count) : QRect();
    b.failed = d.mark == HomeChatMark::failed ? centred(marks[2], M::failed, previewY, previewH) : QRect();
    b.pin = d.mark == HomeChatMark::pinned ? centred(marks[3], M::pin, previewY, previewH) : QRect();
}

QImage HomeChatRowPaint::face(qreal dpr, QWidget* requester) const {
    return peerFace(data_, dpr, requester);
}

void HomeChatRowPaint::paint(QPainter& p, QPoint origin, const ui::Tokens& t, bool lit,
                             QWidget* requester) const {
    const Boxes& b = *boxes_;
    const HomeChatRowData& d = data_;
    p.save();
    p.translate(origin);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The ground: the selected fill, else the hover tint.
    const std::optional<QColor> selectedFill =
        d.selected ? std::optional<QColor>(ui::tint(t.text, 0.08)) : std::nullopt;
    const ui::ChromeState chrome{.hovered = lit, .active = d.selected, .enabled = true};
    if (const auto ground =
            ui::ChromeButton::groundFor(t, chrome, ui::ChromeFeedback::underlay, selectedFill))
        ui::paintRoundedBox(p, QRectF(0, 0, b.width, M::height), M::radius, ground, std::nullopt);

    // The avatar: the own notes' disc, the service's logo, or the peer with the presence dot ringed in the
    // row's ground.
    // The avatar inside its 44 px slot, as the row widget clips it (the presence dot's edge included).
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    QWidget* asker = requester ? requester : dynamic_cast<QWidget*>(p.device());
    p.drawPixmap(b.avatar.topLeft(), avatarPicture(d, t, dpr, peerFace(d, dpr, asker)));

    const auto text = [&](const QRect& box, const QRect& clip, const QString& s, const ui::TextStyle& style) {
        if (box.width() <= 0 || s.isEmpty()) return;
        p.save();
        p.setClipRect(box.intersected(clip));
        ui::paintText(p, QRectF(box), s, style, ui::inkOf(t, style.role));
        p.restore();
    };
    const auto icon = [&](const QRect& box, AppIconName name, qreal size, ui::Ink ink) {
        if (box.isValid()) ui::paintAppIcon(p, QRectF(box), name, size, ui::inkOf(t, ink));
    };
    const QRect row(0, 0, b.width, M::height);
    text(b.name, row, d.name, nameStyle(d.nameDimmed));
    icon(b.seal, AppIconName::sealCheckFill, M::seal, ui::Ink::accent);
    icon(b.muted, AppIconName::bellSlashFill, M::muted, ui::Ink::n400);
    icon(b.callLive, AppIconName::phoneFill, M::callLive, ui::Ink::accent);
    icon(b.sending, AppIconName::clock, M::sending, ui::Ink::n400);
    if (d.ticks) {
        icon(b.ticks, *d.ticks ? AppIconName::checks : AppIconName::check, M::ticks,
             *d.ticks ? ui::Ink::accent : ui::Ink::n400);
    }
    text(b.time, row, d.time, timeStyle());
    if (b.preview.icon) icon(b.previewIcon, *b.preview.icon, M::previewIcon, ui::Ink::n400);
    text(b.previewText, b.previewLine, b.preview.text, b.preview.style);
    icon(b.heart, AppIconName::heartFill, M::heart, d.muted ? ui::Ink::n400 : ui::Ink::danger);
    if (b.count.isValid()) {
        ui::CountBadge::paint(p, QRectF(b.count), d.mark == HomeChatMark::count ? d.unread : 0, countLook(),
                              t);
    }
    icon(b.failed, AppIconName::warningCircleFill, M::failed, ui::Ink::danger);
    icon(b.pin, AppIconName::pushPinFill, M::pin, ui::Ink::n400);
    p.restore();
}

std::vector<HomeRowElement> HomeChatRowPaint::elements(QPoint offset) const {
    const Boxes& b = *boxes_;
    const HomeChatRowData& d = data_;
    const QString& id = d.conversationId;
    std::vector<HomeRowElement> out;
    const auto add = [&](const QRect& box, QLatin1String prefix, QString text = {}, QString tip = {}) {
        if (box.isValid())
            out.push_back({prefix + id, box.translated(offset), std::move(text), std::move(tip)});
    };
    add(b.avatar, QLatin1String("dm-voice:"));
    add(b.muted, QLatin1String("dm-muted:"));
    add(b.callLive, QLatin1String("dm-call-live:"));
    add(b.sending, QLatin1String("dm-sending:"), {}, b.tr.t("message.status.sending"));
    if (d.ticks) add(b.ticks, QLatin1String(*d.ticks ? "dm-read:" : "dm-sent:"));
    if (!b.preview.keyPrefix.isEmpty()) {
        out.push_back({b.preview.keyPrefix + id,
                       b.previewText.intersected(b.previewLine).translated(offset),
                       b.preview.text,
                       {}});
    }
    add(b.heart, QLatin1String("reaction-mark:"));
    add(b.count, QLatin1String("dm-unread:"));
    add(b.failed, QLatin1String("dm-failed:"), b.tr.t("message.notSent"));
    add(b.pin, QLatin1String("dm-pin:"));
    return out;
}

// ---- special rows

HomeArchiveRow::HomeArchiveRow(QWidget* parent) : HomeChatRowFrame(parent) {
    setAvatar(new IconDisc(AppIconName::archive, kAvatar, M::discIcon, IconDisc::Tone::sunken));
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
    const auto nickname = preferences::LocalNicknames::current().value(QString(user.id));
    const QString name = nickname && !nickname->isEmpty() ? *nickname : QString(user.username);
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
            pen.setDashPattern({M::newCircleDash, M::newCircleDash});
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(t.sunken);
        }
        p.drawEllipse(box);
        ui::paintAppIcon(p, QRectF(rect()), dashed_ ? AppIconName::plus : AppIconName::lockKey,
                         M::newCircleIcon, t.step(300));
    }

private:
    bool dashed_;
};

}  // namespace

HomeNewRow::HomeNewRow(bool dashed, const QString& text, QWidget* parent)
    : HomeNewRow(static_cast<QWidget*>(new NewCircle(dashed)), text, parent) {}

HomeNewRow::HomeNewRow(QWidget* circle, const QString& text, QWidget* parent) : ChromeButton(parent) {
    setRadius(M::newRowRadius);
    setFixedHeight(M::newRowHeight);
    auto* row = contentLayout();
    row->setContentsMargins(M::newRowSide, 0, M::newRowSide, 0);
    row->setSpacing(M::newRowSpacing);
    row->addWidget(circle, 0, Qt::AlignVCenter);
    auto* label = new ui::TextBox(text, ui::TextStyle::of(M::newRowText).ink(ui::Ink::n300).lines(1));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1, Qt::AlignVCenter);
}

HomeSafeRow::HomeSafeRow(QWidget* parent) : HomeChatRowFrame(parent) {
    time_ = new ui::TextBox({}, ui::TextStyle::of(M::timeText).ink(ui::Ink::n400).lines(1).figures());
    time_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleEnd()->addWidget(time_);
    pin_ = smallIcon(AppIconName::pushPinFill, M::pin, ui::Ink::n400);
    previewEnd()->addWidget(pin_);
    // The state line takes the preview's place: a lock, then open or locked.
    state_ = new safes::SafeStateLine(false, QString(), M::safeStateText, M::safeStateIcon);
    if (auto* line = qobject_cast<QHBoxLayout*>(preview()->parentWidget()->layout()))
        line->insertWidget(0, state_, 1);
    preview()->hide();
}

void HomeSafeRow::setSafe(const DmPayload& safe, bool unlocked, bool selected, const QString& time,
                          const QString& stateLine) {
    const std::pair<bool, bool> disc{unlocked, true};
    if (disc_ != disc) {
        disc_ = disc;
        setAvatar(new safes::SafeDisc(unlocked ? safes::SafeDiscKind::open : safes::SafeDiscKind::locked,
                                      int(kAvatar), M::discIcon));
    }
    name()->setText(safe.title.value_or(QString()));
    state_->setState(unlocked, stateLine);
    state_->setObjectName(QStringLiteral("safe-state:") + safe.conversationId);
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
    QPainter p(this);
    paint(p, QRectF(rect()), icon_, iconSize_, tone_, ui::tokensOf(this));
}

void IconDisc::paint(QPainter& p, const QRectF& box, AppIconName icon, qreal iconSize, Tone tone,
                     const ui::Tokens& t) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = t.sunken;
    QColor ink = t.step(200);
    if (tone == Tone::accent) {
        fill = t.accent;
        ink = QColor(Qt::white);
    } else if (tone == Tone::quiet) {
        fill = t.accent800;
        ink = t.accent100;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(box);
    ui::paintAppIcon(p, box, icon, iconSize, ink);
    p.restore();
}

}  // namespace talemo::home
