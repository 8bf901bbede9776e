#include "features/support/screens/support_cards.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/json/instant.h"
#include "features/logs/screens/send_log_modal.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::support {

using contracts::SupportMessagePayload;
using contracts::SupportTicketPayload;

namespace {

std::optional<QDateTime> localTimeOf(const QString& stamp) {
    const auto instant = json::Instant::tryParse(stamp);
    if (!instant) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(instant->millisecondsSinceEpoch()).toLocalTime();
}

QString statusText(const i18n::Translator& tr, const QString& status) {
    return tr.t((QStringLiteral("support.status.") + status).toUtf8().constData());
}

// A rounded box with an optional border, painted under its children.
class Panel : public QWidget {
public:
    Panel(std::function<QColor(const ui::Tokens&)> fill,
          std::function<std::optional<QColor>(const ui::Tokens&)> edge, qreal radius,
          QWidget* parent = nullptr)
        : QWidget(parent), fill_(std::move(fill)), edge_(std::move(edge)), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, fill_(t), edge_(t));
    }

private:
    std::function<QColor(const ui::Tokens&)> fill_;
    std::function<std::optional<QColor>(const ui::Tokens&)> edge_;
    qreal radius_;
};

class Dot : public QWidget {
public:
    Dot(QString status, bool unread, QWidget* parent)
        : QWidget(parent), status_(std::move(status)), unread_(unread) {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(supportDotColor(ui::tokensOf(this), status_, unread_));
        p.drawEllipse(QRectF(rect()));
    }

private:
    QString status_;
    bool unread_;
};

// One line of text; `squeeze`: it takes what width is left (cut with an ellipsis) rather than its own.
ui::TextBox* line(const QString& text, ui::TextStyle style, const QString& key = {}, bool squeeze = true) {
    auto* box = new ui::TextBox(text, style.lines(1));
    if (squeeze) box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (!key.isEmpty()) box->setObjectName(key);
    return box;
}

QWidget* makeLogCard(const i18n::Translator& tr, const contracts::SupportLogRefPayload& log) {
    auto* card = new Panel([](const ui::Tokens& t) { return t.sunken; },
                           [](const ui::Tokens& t) { return std::optional<QColor>(t.divider); }, 8);
    card->setObjectName(QStringLiteral("support-log-") + log.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 12, 8);
    row->setSpacing(10);
    auto* icon = new ui::AppIcon(ui::AppIconName::fileZip, 20);
    icon->setInk(ui::Ink::accent);
    icon->setFixedSize(20, 20);
    row->addWidget(icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(
        line(tr.t("support.logCard"), ui::TextStyle::of(13.5, 500).ink(ui::Ink::text), {}, false));
    column->addWidget(line(log.purged ? tr.t("support.logPurged") : logs::logSizeWords(tr, log.sizeBytes),
                           ui::TextStyle::of(12).ink(ui::Ink::n400),
                           QStringLiteral("support-log-size-") + log.id, false));
    row->addLayout(column, 1);
    return card;
}

// A message's words as plain, selectable text (a message never becomes markup), or "support.bodyUnavailable"
// in the error colour when the server has none (key "support-body-<id>").
QWidget* makeBody(const i18n::Translator& tr, const SupportMessagePayload& m, qreal size = 14) {
    QWidget* body = nullptr;
    if (m.body) {
        // Each line of the message is a run of words; the breaks between them are glue, so they copy as well.
        std::vector<ui::InlineRun> runs;
        const QStringList lines =
            QString(*m.body).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) runs.push_back(ui::InlineRun::glue(QStringLiteral("\n")));
            if (!lines[i].isEmpty()) runs.push_back(ui::InlineRun::words(lines[i]));
        }
        body = new ui::SelectableText(std::move(runs), ui::TextStyle::of(size).ink(ui::Ink::text));
    } else {
        body = new ui::TextBox(tr.t("support.bodyUnavailable"), ui::TextStyle::of(size).ink(ui::Ink::danger));
    }
    body->setObjectName(QStringLiteral("support-body-") + m.id);
    return body;
}

// A message's words, unless it carries a log without words, then its log's card (8 below the words).
void addWordsAndLog(QVBoxLayout* column, const i18n::Translator& tr, const SupportMessagePayload& m,
                    qreal size) {
    const bool showBody = !m.log || m.log->hasWords;
    if (showBody) column->addWidget(makeBody(tr, m, size));
    if (m.log) {
        if (showBody) column->addSpacing(8);
        column->addWidget(makeLogCard(tr, *m.log));
    }
}

// The soft circle with the lifebuoy of a ticket the user opened.
class LifebuoyMark : public QWidget {
public:
    explicit LifebuoyMark(int diameter) { setFixedSize(diameter, diameter); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::over(t.accent, t.bg, 0.16));
        p.drawEllipse(QRectF(rect()));
        const qreal glyph = width() / 2.0;
        const QRectF box((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph);
        ui::paintAppIcon(p, box, ui::AppIconName::lifebuoy, glyph, t.accent);
    }
};

}  // namespace

QWidget* makeSupportMark(bool logo, int diameter) {
    if (!logo) return new LifebuoyMark(diameter);
    auto* mark = new ui::AppLogo(diameter, false);
    mark->setFixedSize(diameter, diameter);
    mark->setMask(QRegion(0, 0, diameter, diameter, QRegion::Ellipse));
    return mark;
}

QWidget* makeSupportSignature(const i18n::Translator& tr) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("support-signature"));
    auto* head = new QHBoxLayout(holder);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(4);
    head->addWidget(
        line(tr.t("support.fromTalemo"), ui::TextStyle::of(13, 500).ink(ui::Ink::text), {}, false));
    auto* seal = new ui::AppIcon(ui::AppIconName::sealCheckFill, 14);
    seal->setInk(ui::Ink::accent);
    seal->setFixedSize(14, 14);
    head->addWidget(seal);
    head->addStretch(1);
    return holder;
}

std::optional<QString> supportPreviewLine(const i18n::Translator& tr, const SupportTicketPayload& t) {
    if (!t.lastMessage || !t.lastMessage->text || t.lastMessage->text->isEmpty()) return std::nullopt;
    return tr.t(t.lastMessage->fromStaff ? "support.fromTalemo" : "support.fromYou") + QStringLiteral(": ") +
           *t.lastMessage->text;
}

QString supportTicketLine(const i18n::Translator& tr, const SupportTicketPayload& t, const QDateTime& now) {
    QString time;
    const auto at = localTimeOf(t.updatedAt);
    if (at && at->date().daysTo(now.toLocalTime().date()) == 1) {
        time = tr.t("yesterday");
    } else {
        time = ui::formatChatListTime(tr, t.updatedAt, now);
    }
    const QString state = t.unread ? tr.t("support.staffReplied") : statusText(tr, t.status);
    return time + QStringLiteral(" · ") + state;
}

QColor supportDotColor(const ui::Tokens& tokens, const QString& status, bool unread) {
    if (unread) return tokens.accent;
    if (status == QLatin1String("resolved") || status == QLatin1String("closed")) return tokens.online;
    return tokens.step(400);
}

QString supportReportDay(const QString& stamp, const QDateTime& now) {
    const auto at = localTimeOf(stamp);
    if (!at) return stamp;
    const QDate d = at->date();
    QString out =
        QStringLiteral("%1.%2").arg(d.day(), 2, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'));
    if (d.year() != now.toLocalTime().date().year()) out += QLatin1Char('.') + QString::number(d.year());
    return out;
}

QWidget* makeSupportTicketCard(const i18n::Translator& tr, const SupportTicketPayload& t,
                               std::function<void()> onTap) {
    auto* card = new ui::ChromeButton;
    card->setObjectName(QStringLiteral("support-ticket-") + t.id);
    card->setRadius(8);
    card->setBorderColorOf([](const ui::Tokens& tokens) { return std::optional<QColor>(tokens.divider); });
    card->setOnTap(std::move(onTap));
    auto* row = card->contentLayout();
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(12);
    auto* dot = new Dot(t.status, t.unread, card);
    dot->setObjectName(QStringLiteral("support-dot:") + t.id);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(line(t.subject, ui::TextStyle::of(14.5, 600).ink(ui::Ink::text),
                           QStringLiteral("support-subject-") + t.id));
    column->addWidget(line(supportTicketLine(tr, t), ui::TextStyle::of(12.5).ink(ui::Ink::n400),
                           QStringLiteral("support-line-") + t.id));
    if (const auto preview = supportPreviewLine(tr, t))
        column->addWidget(line(*preview, ui::TextStyle::of(13).ink(ui::Ink::n300),
                               QStringLiteral("support-preview-") + t.id));
    row->addLayout(column, 1);
    if (t.unread) {
        auto* badge = new ui::CountBadge(static_cast<int>(t.unreadCount.value_or(1)), {}, card);
        badge->setObjectName(QStringLiteral("support-unread-") + t.id);
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, 16);
    caret->setInk(ui::Ink::n400);
    caret->setFixedSize(16, 16);
    row->addWidget(caret, 0, Qt::AlignVCenter);
    return card;
}

QWidget* makeSupportBubble(const i18n::Translator& tr, const SupportMessagePayload& m) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("support-message-") + m.id);
    auto* place = new QHBoxLayout(holder);
    place->setContentsMargins(0, 0, 0, 0);
    const bool staff = m.fromStaff;
    auto* bubble = new Panel(
        [staff](const ui::Tokens& t) {
            if (staff) return t.surface;
            QColor c = t.accent;
            return ui::over(c, t.bg, 0.14);
        },
        [staff](const ui::Tokens& t) { return staff ? std::optional<QColor>(t.divider) : std::nullopt; }, 12);
    bubble->setMaximumWidth(520);
    auto* column = new QVBoxLayout(bubble);
    column->setContentsMargins(14, 10, 14, 12);
    column->setSpacing(4);
    if (staff) {
        column->addWidget(makeSupportSignature(tr));
    } else {
        column->addWidget(
            line(tr.t("support.fromYou"), ui::TextStyle::of(12, 600).ink(ui::Ink::n300), {}, false));
    }
    addWordsAndLog(column, tr, m, 14);
    if (staff) {
        place->addWidget(bubble, 0);
        place->addStretch(1);
    } else {
        place->addStretch(1);
        place->addWidget(bubble, 0);
    }
    return holder;
}

QWidget* makeSupportTicketRow(const i18n::Translator& tr, const SupportTicketPayload& t,
                              std::function<void()> onTap) {
    auto* row = new ui::ChromeButton;
    row->setObjectName(QStringLiteral("support-ticket-") + t.id);
    row->setRadius(0);
    row->setOnTap(std::move(onTap));
    auto* box = row->contentLayout();
    box->setContentsMargins(4, 10, 4, 10);
    box->setSpacing(12);
    auto* mark = makeSupportMark(t.fromSupport, 40);
    mark->setObjectName(QStringLiteral("support-mark-") + t.id);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->addWidget(mark, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(line(t.subject, ui::TextStyle::of(15, 600).ink(ui::Ink::text),
                          QStringLiteral("support-subject-") + t.id),
                     1);
    first->addWidget(line(ui::formatChatListTime(tr, t.updatedAt), ui::TextStyle::of(12).ink(ui::Ink::n400),
                          QStringLiteral("support-time-") + t.id, false));
    column->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    const auto preview = supportPreviewLine(tr, t);
    second->addWidget(
        line(preview ? *preview
                     : statusText(tr, t.status) + QStringLiteral(" · ") +
                           tr.t((QStringLiteral("support.category.") + t.category).toUtf8().constData()),
             ui::TextStyle::of(13.5).ink(preview ? ui::Ink::n300 : ui::Ink::n400),
             QStringLiteral("support-preview-") + t.id),
        1);
    // Any ticket with unseen answers shows their count here, flagged unread or not.
    const std::int64_t count = t.unreadCount.value_or(t.unread ? 1 : 0);
    if (count > 0) {
        auto* badge = new ui::CountBadge(static_cast<int>(count), {}, row);
        badge->setObjectName(QStringLiteral("support-unread-") + t.id);
        second->addWidget(badge, 0, Qt::AlignVCenter);
    }
    column->addLayout(second);
    box->addLayout(column, 1);
    return row;
}

QWidget* makePhoneSupportBubble(const i18n::Translator& tr, const SupportMessagePayload& m) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("support-message-") + m.id);
    auto* place = new QHBoxLayout(holder);
    place->setContentsMargins(0, 0, 0, 0);
    place->setSpacing(8);
    if (m.fromStaff) {
        // The staff's words always show (a log is theirs to read, not to attach).
        place->addWidget(makeSupportMark(true, 36), 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(makeSupportSignature(tr), 1);
        head->addWidget(line(ui::formatChatListTime(tr, m.createdAt),
                             ui::TextStyle::of(12).ink(ui::Ink::n400),
                             QStringLiteral("support-message-time-") + m.id, false));
        column->addLayout(head);
        auto* bubble = new Panel([](const ui::Tokens& t) { return t.surface; },
                                 [](const ui::Tokens&) { return std::optional<QColor>(); }, 12);
        auto* inside = new QVBoxLayout(bubble);
        inside->setContentsMargins(12, 8, 12, 10);
        inside->addWidget(makeBody(tr, m, 15));
        column->addWidget(bubble);
        place->addLayout(column, 1);
        return holder;
    }
    place->addSpacing(44);
    auto* bubble = new Panel([](const ui::Tokens& t) { return t.bg; },
                             [](const ui::Tokens& t) { return std::optional<QColor>(t.divider); }, 12);
    auto* column = new QVBoxLayout(bubble);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(4);
    column->addWidget(
        line(tr.t("support.fromYou"), ui::TextStyle::of(12, 600).ink(ui::Ink::n300), {}, false));
    addWordsAndLog(column, tr, m, 15);
    place->addWidget(bubble, 1);
    return holder;
}

QWidget* makeSupportReportBanner(const i18n::Translator& tr, const contracts::SupportReportRefPayload& r) {
    auto* holder = new QWidget;
    auto* place = new QHBoxLayout(holder);
    place->setContentsMargins(0, 0, 0, 0);
    auto* banner = new Panel([](const ui::Tokens& t) { return ui::over(t.afk, t.bg, 0.16); },
                             [](const ui::Tokens&) { return std::optional<QColor>(); }, 10);
    banner->setObjectName(QStringLiteral("support-by-report"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 8, 14, 8);
    row->setSpacing(8);
    auto* flag = new ui::AppIcon(ui::AppIconName::flag, 16);
    flag->setInk(ui::Ink::text);
    flag->setFixedSize(16, 16);
    row->addWidget(flag);
    row->addWidget(new ui::TextBox(tr.t("support.byReport", {{"date", supportReportDay(r.createdAt)}}),
                                   ui::TextStyle::of(13, 500).ink(ui::Ink::text)));
    place->addWidget(banner);
    place->addStretch(1);
    return holder;
}

}  // namespace talemo::support
