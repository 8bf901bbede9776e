#include "features/chat/list/rows/login_notice.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <algorithm>

#include "core/record_helpers/session_label.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"

namespace talemo::chat {

namespace {

const ui::TextStyle kNoticeTitle = ui::TextStyle::of(15.5, 500).lines(2);
const ui::TextStyle kNoticeFact = ui::TextStyle::of(13.5).lines(1);  // one line, elided
const ui::TextStyle kNoticeAdvice = ui::TextStyle::of(13, 400, 1.5);
const ui::TextStyle kNoticeTime = ui::TextStyle::of(11.5).lines(1);
const ui::TextStyle kNoticeButton = ui::TextStyle::of(13.5, 500).lines(1);

}  // namespace

QSize LoginNotice::layout(const RowFacts& f, int maxWidth) {
    const i18n::Translator& tr = f.tr;
    const auto* notice = f.message.notice().get();
    facts_.clear();
    const sessions::SessionLabel label =
        sessions::sessionLabelFor(notice ? notice->userAgent : std::optional<QString>());
    const QString device = label.text.value_or(tr.t("settings.sessions.unknownDevice"));
    facts_.emplace_back(QStringLiteral("device"), device);
    // The place and the address come from the server: plain text on one line.
    const QString place = notice && notice->place ? sessions::sessionPlainText(*notice->place) : QString();
    if (!place.isEmpty())
        facts_.emplace_back(QStringLiteral("place"), tr.t("serviceChat.login.roughly", {{"place", place}}));
    const QString ip = notice && notice->ip ? sessions::sessionPlainText(*notice->ip) : QString();
    if (!ip.isEmpty()) facts_.emplace_back(QStringLiteral("ip"), ip);
    const QString at = notice && !notice->at.isEmpty() ? notice->at : QString(f.message.createdAt);
    QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
    const QLocale locale(f.env.language == QStringLiteral("ru") ? QLocale::Russian : QLocale::English);
    facts_.emplace_back(
        QStringLiteral("when"),
        when.isValid() ? locale.toString(when.toLocalTime(), QStringLiteral("d MMMM yyyy, HH:mm")) : at);
    const int w = std::min(maxWidth, 420);
    const int inner = w - 32;
    int h = 14 + 36 + 12;
    for (const auto& fact : facts_) h += textSize(fact.second, kNoticeFact, inner - 96 - 12).height() + 6;
    h += -6 + 12 + textSize(tr.t("serviceChat.login.advice"), kNoticeAdvice, inner).height() + 12 + 34 + 12;
    return {w, h};
}

void LoginNotice::addElements(Elements& out, const QRect& rect, const RowFacts& f) const {
    const QString& id = f.message.id;
    out.push_back({QStringLiteral("service-notice:") + id, rect});
    int y = rect.top() + 14 + 36 + 12;
    const int inner = rect.width() - 32;
    for (const auto& fact : facts_) {
        const int h = textSize(fact.second, kNoticeFact, inner - 108).height();
        out.push_back({QStringLiteral("service-notice-") + fact.first + QLatin1Char(':') + id,
                       QRect(rect.left() + 16, y, inner, h)});
        y += h + 6;
    }
    out.push_back({QStringLiteral("service-notice-not-me:") + id,
                   QRect(rect.left() + 16, rect.bottom() - 12 - 34 + 1,
                         textSize(f.tr.t("serviceChat.login.notMe"), kNoticeButton).width() + 32, 34)});
}

void LoginNotice::paint(QPainter& p, const QRect& r, const QRect& button, const RowFacts& f,
                        const BubbleInks& k) const {
    const i18n::Translator& tr = f.tr;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(QRectF(r), BubbleCorners{16, 16, 6, 16}), k.peerFill);
    const QRectF icon(r.left() + 16, r.top() + 14, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tint(k.accent, 0.16));
    p.drawRoundedRect(icon, 10, 10);
    p.restore();
    ui::paintAppIcon(p, icon, ui::AppIconName::signIn, 18, k.accent);
    ui::paintText(p, QRectF(r.left() + 62, r.top() + 14, r.width() - 78, 36), tr.t("serviceChat.login.title"),
                  kNoticeTitle.aligned(Qt::AlignVCenter), k.text);
    int y = r.top() + 14 + 36 + 12;
    const int inner = r.width() - 32;
    static const char* const labels[] = {
        i18n::trKey("serviceChat.login.device"), i18n::trKey("serviceChat.login.place"),
        i18n::trKey("serviceChat.login.ip"), i18n::trKey("serviceChat.login.when")};
    for (const auto& fact : facts_) {
        const char* label = fact.first == QStringLiteral("device")  ? labels[0]
                            : fact.first == QStringLiteral("place") ? labels[1]
                            : fact.first == QStringLiteral("ip")    ? labels[2]
                                                                    : labels[3];
        const int h = textSize(fact.second, kNoticeFact, inner - 108).height();
        ui::paintText(p, QRectF(r.left() + 16, y, 96, h), tr.t(label), kNoticeFact, k.secondary);
        ui::paintText(p, QRectF(r.left() + 16 + 108, y, inner - 108, h), fact.second, kNoticeFact, k.text);
        y += h + 6;
    }
    y += 6;
    const QString advice = tr.t("serviceChat.login.advice");
    const int ah = textSize(advice, kNoticeAdvice, inner).height();
    ui::paintText(p, QRectF(r.left() + 16, y, inner, ah), advice, kNoticeAdvice, k.secondary);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(k.line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.restore();
    // The label stands in the middle of the button's height.
    const QString notMe = tr.t("serviceChat.login.notMe");
    const QSize ls = textSize(notMe, kNoticeButton);
    ui::paintText(p,
                  QRectF(button.left() + 16, button.center().y() + 0.5 - ls.height() / 2.0,
                         button.width() - 31, ls.height()),
                  notMe, kNoticeButton, k.text);
    const QString time = bubbleTimeText(f.message.createdAt);
    if (!time.isEmpty()) {
        const QSize ts = textSize(time, kNoticeTime);
        ui::paintText(p,
                      QRectF(r.right() - 16 - ts.width(), button.center().y() - ts.height() / 2.0,
                             ts.width() + 1, ts.height()),
                      time, kNoticeTime, k.secondary);
    }
}

}  // namespace talemo::chat
