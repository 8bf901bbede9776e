#include "features/notifications/screens/notification_row_parts.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/friends/friend_requests_controller.h"
#include "features/notifications/screens/notifications_inbox.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::notifications {

namespace {

struct RowPartsMetrics {
    static constexpr int buttonHeight = 30;
    static constexpr int buttonRadius = 8;
    static constexpr double buttonText = 12.5;
    static constexpr int buttonPadding = 12;
    static constexpr int buttonGap = 8;
};

// The phone row's measures.
struct PhoneRowMetrics {
    static constexpr int minHeight = 68;
    static constexpr int left = 16, right = 16, vertical = 12;
    static constexpr int avatar = 40;
    static constexpr int gap = 12;
    static constexpr double phraseText = 14.5;
    static constexpr double phraseEmoji = 18;
    static constexpr double previewText = 13;
    static constexpr double previewEmoji = 16;
    static constexpr double placeText = 12;
    static constexpr int lineGap = 2;
    static constexpr int actionsGap = 6;
    static constexpr int dot = 8;
    static constexpr double unreadTint = 0.05;
};

// The unread dot (8 × 8, accent).
class UnreadDot : public QWidget {
public:
    explicit UnreadDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(PhoneRowMetrics::dot, PhoneRowMetrics::dot);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).accent);
        p.drawEllipse(QRectF(rect()));
    }
};

}  // namespace

SentenceView::SentenceView(NotificationSentence sentence, Look look, QWidget* parent)
    : QWidget(parent), sentence_(std::move(sentence)), look_(look) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

namespace {

// The emoji of a sentence: Unicode emoji under the installed finder and a reaction's custom emoji token,
// drawn as the account's picture of it (nothing while no account draws pictures), in text order.
std::vector<ui::NameEmoji> sentenceEmojiOf(const QString& text, const QColor& ink = QColor()) {
    std::vector<ui::NameEmoji> out = ui::nameEmojiOf(text);
    if (!text.contains(QLatin1String("<:"))) return out;
    auto it = expressions::customEmojiRe().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString token = match.captured(0);
        if (!isCustomEmojiReaction(token)) continue;
        ui::NameEmoji e;
        e.start = static_cast<int>(match.capturedStart());
        e.length = static_cast<int>(match.capturedLength());
        e.paint = [token, ink](QPainter& p, const QRectF& box) {
            expressions::paintCustomEmojiToken(p, box, token, ink);
        };
        out.push_back(std::move(e));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return out;
}

}  // namespace

int SentenceView::heightForWidth(int width) const {
    // Layouts ask the same widths again and again; shaping the sentence (its emoji above all) is the cost.
    const QString font = ui::fontFor(ui::TextStyle::of(look_.size)).key();
    if (font != heightsFont_) {
        heights_.clear();
        heightsFont_ = font;
    }
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    // The panel makes its rows anew each time it opens: the lines a sentence took at a width in a font
    // are kept across them (on the UI thread only), a few hundred at most.
    static QHash<QString, int> linesOf;
    const QString key = font + QChar(0x1F) + QString::number(width) + QChar(0x1F) +
                        QString::number(look_.lines) + QChar(0x1F) + QString::number(look_.emojiSize) +
                        QChar(0x1F) + sentence_.text();
    auto known = linesOf.constFind(key);
    int lines = 0;
    if (known != linesOf.cend()) {
        lines = *known;
    } else {
        // Measured with the very layout painting draws: each emoji keeps its picture's room here too.
        QTextLayout layout;
        lines = lay(layout, width);
        if (linesOf.size() >= 512) linesOf.clear();
        linesOf.insert(key, lines);
    }
    const int height = static_cast<int>(std::ceil(lines * lineHeight()));
    if (heights_.size() >= 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

QSize SentenceView::sizeHint() const {
    return {320, heightForWidth(280)};
}

int SentenceView::lay(QTextLayout& layout, int width, std::optional<QColor> boldInk) const {
    const QFont base = ui::fontFor(ui::TextStyle::of(look_.size));
    layout.setText(sentence_.text());
    layout.setFont(base);
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const auto& run : sentence_.runs) {
        if (run.bold) {
            QTextCharFormat bold;
            bold.setFontWeight(500);
            if (boldInk) bold.setForeground(*boldInk);
            formats.push_back({at, static_cast<int>(run.text.size()), bold});
        }
        at += static_cast<int>(run.text.size());
    }
    // An emoji keeps a place as wide as its picture; its glyph is not drawn (the picture is).
    for (const auto& e : sentenceEmojiOf(layout.text())) {
        QTextCharFormat room;
        QFont font = base;
        const qreal advance = QFontMetricsF(base).horizontalAdvance(layout.text().mid(e.start, e.length));
        if (advance > 0) font.setPointSizeF(base.pointSizeF() * look_.emojiSize / advance);
        room.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
        room.setForeground(Qt::transparent);
        formats.push_back({e.start, e.length, room});
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    while (lines < look_.lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += lineHeight();
        ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
}

void SentenceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(look_.mutedPlain ? t.step(300) : t.text);
    QTextLayout layout;
    // The emphasised runs keep the text colour when the others are muted.
    const int lines = lay(layout, width(), look_.mutedPlain ? std::optional<QColor>(t.text) : std::nullopt);
    const std::vector<ui::NameEmoji> emoji = sentenceEmojiOf(layout.text(), p.pen().color());
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        const QPointF at(0, i * lineHeight());
        const int end = line.textStart() + line.textLength();
        const bool cut = i == lines - 1 && end < layout.text().size();
        if (cut) {
            // The last line ends with an ellipsis over what does not fit.
            const QFont base = ui::fontFor(ui::TextStyle::of(look_.size));
            const QString rest =
                expressions::resolveCustomEmojiPreview(layout.text().mid(line.textStart()),
                                                       [](const QString&) { return QString(); })
                    .simplified();
            p.setFont(base);
            p.drawText(QRectF(at, QSizeF(width(), lineHeight())), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(base).elidedText(rest, Qt::ElideRight, width()));
            continue;
        }
        line.draw(&p, at - line.position());
        for (const auto& e : emoji) {
            if (e.start < line.textStart() || e.start >= end || !e.paint) continue;
            const qreal x = line.cursorToX(e.start);
            const QRectF square(std::round(x), std::round(at.y() + (lineHeight() - look_.emojiSize) / 2),
                                look_.emojiSize, look_.emojiSize);
            e.paint(p, square);
        }
    }
}

QWidget* notificationUnreadDot(QWidget* parent) {
    return new UnreadDot(parent);
}

ui::ChromeButton* notificationRowButton(const QString& key, const QString& label, bool primary,
                                        QWidget* parent) {
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    button->setRadius(RowPartsMetrics::buttonRadius);
    button->setMinimumHeight(RowPartsMetrics::buttonHeight);
    button->setFeedback(primary ? ui::ChromeFeedback::overlay : ui::ChromeFeedback::underlay);
    button->setBackgroundOf([primary](const ui::Tokens& t) -> std::optional<QColor> {
        if (primary) return t.accent;
        return std::nullopt;
    });
    button->setBorderColorOf(
        [primary](const ui::Tokens& t) -> std::optional<QColor> { return primary ? t.accent : t.divider; });
    auto* text = new ui::TextBox(label,
                                 ui::TextStyle::of(RowPartsMetrics::buttonText, primary ? 500 : 400)
                                     .lines(1)
                                     .ink(primary ? ui::Ink::bg : ui::Ink::text),
                                 button);
    button->contentLayout()->setContentsMargins(RowPartsMetrics::buttonPadding, 0,
                                                RowPartsMetrics::buttonPadding, 0);
    button->contentLayout()->addWidget(text, 0, Qt::AlignCenter);
    return button;
}

void answerFriendRequest(state::ProviderContainer& graph, QWidget* context, const QString& userId,
                         bool accept, std::function<void(bool running)> onRunning) {
    auto& requests = graph.read(friends::friendRequestsProvider.notifier());
    const i18n::Translator tr = graph.read(i18n::translatorProvider);
    if (onRunning) onRunning(true);
    auto call = accept ? requests.acceptFriend(userId) : requests.cancelFriendRequest(userId);
    state::spawnFor(graph.ownerToken())(
        [](QCoro::Task<> call, bool accept, QPointer<QWidget> context, i18n::Translator tr,
           std::function<void(bool)> onRunning) -> QCoro::Task<> {
            try {
                co_await std::move(call);
            } catch (const std::exception& error) {
                logging::AppLogger::root().warning((accept ? QStringLiteral("inbox request.accept error: ")
                                                           : QStringLiteral("inbox request.reject error: ")) +
                                                   QString::fromUtf8(error.what()));
                if (context) {
                    QString text;
                    if (const auto quarantine = error_texts::quarantineErrorText(tr, error))
                        text = *quarantine;
                    else if (const char* key = error_texts::privacyGateErrorKey(error))
                        text = tr.t(key);
                    else
                        text = tr.t("member.actionFailed");
                    ui::showStatusToast(context, text);
                }
            }
            if (onRunning) onRunning(false);
        }(std::move(call), accept, QPointer<QWidget>(context), tr, std::move(onRunning)),
        QStringLiteral("inbox request"));
}

QHBoxLayout* friendRequestAnswers(ui::Screen* screen, QWidget* context, QWidget* row, const QString& userId,
                                  const i18n::Translator& tr, int gap) {
    auto* actions = new QHBoxLayout;
    actions->setSpacing(gap);
    auto* accept =
        notificationRowButton(QStringLiteral("inbox-request-accept"), tr.t("friends.accept"), true, row);
    auto* reject =
        notificationRowButton(QStringLiteral("inbox-request-reject"), tr.t("friends.reject"), false, row);
    const QPointer<ui::ChromeButton> yes(accept);
    const QPointer<ui::ChromeButton> no(reject);
    auto running = std::make_shared<bool>(false);
    const QPointer<QWidget> told(context);
    const auto answer = [screen, told, userId, running, yes, no](bool accepting) {
        if (*running) return;
        answerFriendRequest(screen->container(), told.data(), userId, accepting,
                            [running, yes, no](bool now) {
                                *running = now;
                                for (ui::ChromeButton* button : {yes.data(), no.data()})
                                    if (button) button->setEnabled(!now);
                            });
    };
    for (ui::ChromeButton* button : {accept, reject}) {
        // A press on a button drawn disabled stays with it instead of opening the row.
        button->setAttribute(Qt::WA_NoMousePropagation);
        actions->addWidget(button);
    }
    accept->setOnTap([answer] { answer(true); });
    reject->setOnTap([answer] { answer(false); });
    actions->addStretch(1);
    return actions;
}

PhoneNotificationRow::PhoneNotificationRow(contracts::NotificationPayload notification,
                                           std::optional<QString> iconUrl, std::function<void()> onTap,
                                           QWidget* parent)
    : Screen(parent), n_(std::move(notification)), iconUrl_(std::move(iconUrl)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("inbox-row:") + n_.id);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    watch(i18n::translatorProvider);
    watch(expressions::stickersControllerProvider);
    refresh();
}

void PhoneNotificationRow::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto& stickers = read(expressions::stickersControllerProvider);
    const EmojiForMedia emoji = [&stickers](const QString& id) { return stickers.emojiForMedia(id); };
    const NotificationSentence sentence = notificationSentence(n_, tr, emoji, true);
    const auto place = notificationPlace(n_, tr);
    const QString time = inboxTimeText(n_.createdAt);
    const QString placeLine = place ? *place + QStringLiteral(" · ") + time : time;
    const QString shape =
        sentence.text() + u'\n' + sentence.preview + u'\n' + placeLine + u'\n' + tr.language();
    if (shape == builtFor_) return;
    builtFor_ = shape;
    delete content_;
    const bool unread = !n_.readAt;
    auto* row = new ui::ChromeButton(this);
    content_ = row;
    row->setObjectName(QStringLiteral("inbox-row-button:") + n_.id);
    row->setRadius(0);
    row->setFeedback(ui::ChromeFeedback::underlay);
    row->setMinimumHeight(PhoneRowMetrics::minHeight);
    row->setBackgroundOf([unread](const ui::Tokens& t) -> std::optional<QColor> {
        if (!unread) return std::nullopt;
        return ui::tint(t.accent, PhoneRowMetrics::unreadTint);
    });
    row->setOnTap([this] {
        if (onTap_) onTap_();
    });
    auto* line = new QHBoxLayout;
    line->setContentsMargins(PhoneRowMetrics::left, PhoneRowMetrics::vertical, PhoneRowMetrics::right,
                             PhoneRowMetrics::vertical);
    line->setSpacing(PhoneRowMetrics::gap);
    ui::AvatarSpec face;
    face.imageUrl = iconUrl_.value_or(QString());
    const QString actor = notificationActorName(n_);
    face.name = actor.isEmpty() ? sentence.text() : actor;
    face.userId = n_.actorId.value_or(n_.id);
    face.size = PhoneRowMetrics::avatar;
    auto* avatar = new ui::Avatar(face, row);
    avatar->setObjectName(QStringLiteral("inbox-avatar:") + n_.id);
    line->addWidget(avatar, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(PhoneRowMetrics::lineGap);
    auto* phrase = new SentenceView(
        sentence,
        {.size = PhoneRowMetrics::phraseText, .mutedPlain = true, .emojiSize = PhoneRowMetrics::phraseEmoji},
        row);
    phrase->setObjectName(QStringLiteral("inbox-phrase:") + n_.id);
    column->addWidget(phrase);
    if (!sentence.preview.isEmpty()) {
        auto* preview = new ui::ChannelNameText(
            sentence.preview, ui::TextStyle::of(PhoneRowMetrics::previewText).lines(1).ink(ui::Ink::n300),
            row);
        preview->setEmojiSize(PhoneRowMetrics::previewEmoji);
        preview->setObjectName(QStringLiteral("inbox-preview:") + n_.id);
        preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(preview);
    }
    auto* where = new ui::ChannelNameText(
        placeLine, ui::TextStyle::of(PhoneRowMetrics::placeText).lines(1).ink(ui::Ink::n500), row);
    where->setObjectName(QStringLiteral("inbox-place:") + n_.id);
    where->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(where);
    if (n_.type == contracts::NotificationType::friendRequest && n_.actorId) {
        column->addSpacing(PhoneRowMetrics::actionsGap);
        column->addLayout(friendRequestAnswers(this, this, row, *n_.actorId, tr, RowPartsMetrics::buttonGap));
    }
    line->addLayout(column, 1);
    auto* slot = new QWidget(row);
    slot->setObjectName(QStringLiteral("inbox-dot:") + n_.id);
    slot->setFixedSize(PhoneRowMetrics::dot, PhoneRowMetrics::dot);
    slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (unread) {
        auto* dot = notificationUnreadDot(slot);
        dot->setObjectName(QStringLiteral("inbox-unread:") + n_.id);
    }
    line->addWidget(slot, 0, Qt::AlignVCenter);
    row->contentLayout()->setContentsMargins(0, 0, 0, 0);
    row->contentLayout()->addLayout(line, 1);
    layout()->addWidget(row);
}

}  // namespace talemo::notifications
