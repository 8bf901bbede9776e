#include "shared/widgets/copyable_tag.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "core/contracts/social.gen.h"
#include "core/contracts/user_tag.h"
#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::ui {

void copyPlainText(QWidget* context, const QString& text, const QString& toast) {
    QGuiApplication::clipboard()->setText(text);
    ToastOptions options;
    options.kind = StatusToastKind::success;
    showStatusToast(context, toast, options);
}

void copyUserTag(QWidget* context, const QString& text) {
    copyPlainText(context, text, envOf(context).text(i18n::trKey("profile.tagCopied")));
}

CopyableTag::CopyableTag(const QString& text, std::optional<QString> copyText, TextStyle style, bool centred,
                         bool phone, QWidget* parent)
    : ChromeButton(parent), copyText_(copyText.value_or(text)), phone_(phone) {
    const int iconSize = phone ? 14 : 12;
    setRadius(4);
    setFeedback(ChromeFeedback::underlay);
    setTooltip(envOf(this).text(i18n::trKey("profile.copyTag")));
    QHBoxLayout* row = contentLayout();
    row->setSpacing(0);
    if (centred) row->addSpacing(iconSize + 5);
    const TextStyle one = style.lines(1);
    if (contracts::parseUserTag(text)) {
        const auto hash = text.lastIndexOf(u'#');
        name_ = new TextBox(text.left(hash), one, this);
        name_->setObjectName(QStringLiteral("tag-name"));
        code_ = new TextBox(text.mid(hash), one, this);
        code_->setObjectName(QStringLiteral("tag-code"));
        code_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(name_, 1);
        row->addWidget(code_);
    } else {
        name_ = new TextBox(text, centred ? one.aligned(Qt::AlignHCenter) : one, this);
        name_->setObjectName(QStringLiteral("tag-text"));
        row->addWidget(name_, 1);
    }
    row->addSpacing(5);
    icon_ = new AppIcon(AppIconName::copy, iconSize, std::nullopt, this);
    icon_->setObjectName(QStringLiteral("tag-copy"));
    row->addWidget(icon_);
    reset_ = kitClock().createTimer([this] {
        copied_ = false;
        restyle(state());
    });
    setOnState([this](const ChromeState& s) { restyle(s); });
    setOnTap([this] {
        copyUserTag(this, copyText_);
        copied_ = true;
        reset_->start(std::chrono::milliseconds(kCopiedMs));  // a later press restarts the mark's time
        restyle(state());
    });
    restyle(state());
}

CopyableTag::~CopyableTag() = default;

void CopyableTag::restyle(const ChromeState& s) {
    if (!icon_) return;
    icon_->setIcon(copied_ ? AppIconName::check : AppIconName::copy);
    icon_->setObjectName(copied_ ? QStringLiteral("tag-copied") : QStringLiteral("tag-copy"));
    icon_->setInk(copied_ ? Ink::accent : Ink::n500);
    // Kept in place while invisible, so the row does not shift on hover.
    const bool shown = phone_ || copied_ || s.hovered;
    icon_->setColor(shown ? std::nullopt : std::optional<QColor>(Qt::transparent));
}

FavoritesAvatar::FavoritesAvatar(qreal size, bool tinted, std::optional<qreal> iconSize, QWidget* parent)
    : QWidget(parent), size_(size), tinted_(tinted), iconSize_(iconSize) {
    setObjectName(QStringLiteral("favorites-avatar"));
    setFixedSize(sizeHint());
}

QSize FavoritesAvatar::sizeHint() const {
    const int s = int(std::ceil(size_));
    return {s, s};
}

void FavoritesAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, size_, size_), tinted_, iconSize_, tokensOf(this));
}

void FavoritesAvatar::paint(QPainter& p, const QRectF& box, bool tinted, std::optional<qreal> iconSize,
                            const Tokens& t) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tinted ? t.accent800 : t.accent);
    p.drawEllipse(box);
    const qreal size = box.width();
    const qreal icon = iconSize.value_or(tinted ? std::round(0.45 * size) : 0.5 * size);
    paintAppIcon(p, box, AppIconName::bookmarkSimpleFill, icon, tinted ? t.accent100 : QColor(Qt::white));
    p.restore();
}

QWidget* makeSelfChatDisc(const contracts::DmPayload& chat, qreal size, std::optional<qreal> iconSize,
                          QWidget* parent) {
    const QString title = chat.title.value_or(QString()).trimmed();
    if (title.isEmpty()) return new FavoritesAvatar(size, true, iconSize, parent);
    AvatarSpec look;
    look.name = title;
    look.userId = chat.conversationId;
    look.size = size;
    look.letters = 1;
    auto* avatar = new Avatar(look, parent);
    avatar->setObjectName(QStringLiteral("self-chat-disc:") + chat.conversationId);
    return avatar;
}

}  // namespace talemo::ui
