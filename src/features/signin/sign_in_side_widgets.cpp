#include "features/signin/sign_in_side_widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <QVBoxLayout>

#include "core/config/legal_links.h"
#include "core/i18n/translator.h"
#include "features/signin/sign_in_fields.h"
#include "features/signin/sign_in_metrics.h"
#include "features/signin/sign_in_paint.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/window_glow.h"
#include "shared/widgets/surfaces.h"

namespace talemo::signin {

AuthWindowGlow::AuthWindowGlow(QWidget* parent) : QWidget(parent) {
    setObjectName("auth-window-glow");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::optional<QTransform> AuthWindowGlow::ellipseAtTop(const QRectF& box) {
    return ui::glowEllipseAtTop(box);
}

void AuthWindowGlow::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter painter(this);
    ui::paintWindowGlow(painter, QRectF(rect()), t.bg, t.accent);
}

LinkText::LinkText(QString key, bool phone, bool accent, std::function<void()> action, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), phone_(phone), accent_(accent), action_(std::move(action)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (phone_) {
        link_ = new ui::ChromeButton;
        link_->setObjectName(key_);
        link_->setRadius(SignInSideMetrics::phoneLinkRadius);
        link_->setMinimumHeight(SignInSideMetrics::phoneLinkHeight);
        link_->setOnTap(action_);
        link_->setCursor(Qt::PointingHandCursor);
        flow_ = new FlowText;
        flow_->setAttribute(Qt::WA_TransparentForMouseEvents);
        link_->contentLayout()->addWidget(flow_, 1, Qt::AlignVCenter);
        column->addWidget(link_);
    } else {
        flow_ = new FlowText;
        column->addWidget(flow_);
    }
}

void LinkText::setTexts(const QString& lead, const QString& text, bool accent) {
    if (built_ && lead == lead_ && text == text_ && accent == accent_) return;
    built_ = true;
    accent_ = accent;
    lead_ = lead;
    text_ = text;
    flow_->clear();
    if (phone_) {
        const ui::TextStyle style = ui::TextStyle::of(SignInSideMetrics::phoneLinkText);
        if (!lead.isEmpty()) flow_->addWords(lead + QLatin1Char(' '), style.ink(ui::Ink::n500));
        const bool accent = accent_;
        const int space = QFontMetrics(ui::fontFor(style)).horizontalAdvance(QLatin1Char(' '));
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            flow_->addPiece(
                new TokenText(word, style.lines(1),
                              [accent](const ui::Tokens& t) { return accent ? t.accent300 : t.step(500); }),
                space);
        }
        return;
    }
    const ui::TextStyle style =
        ui::TextStyle::of(SignInSideMetrics::linkText, 400, SignInSideMetrics::linkLineHeight).lines(1);
    if (!lead.isEmpty()) flow_->addWords(lead + QLatin1Char(' '), style.ink(ui::Ink::n400));
    auto* label = new ui::TextBox(text, style.ink(accent_ ? ui::Ink::accent200 : ui::Ink::n400));
    link_ = new KeyboardLink(label, action_);
    link_->setObjectName(key_);
    link_->setAccessibleName(text);
    flow_->addPiece(link_);
}

void LinkText::setLeftAligned(bool left) {
    flow_->setLeftAligned(left);
}

std::vector<std::pair<bool, QString>> LegalLine::split(const QString& text) {
    static const QString terms = QStringLiteral("<terms>"), privacy = QStringLiteral("<privacy>");
    std::vector<std::pair<bool, QString>> out;
    QString rest = text;
    while (!rest.isEmpty()) {
        const qsizetype t = rest.indexOf(terms), p = rest.indexOf(privacy);
        if (t < 0 && p < 0) {
            out.emplace_back(false, rest);
            break;
        }
        const bool isTerms = t >= 0 && (p < 0 || t < p);
        const qsizetype at = isTerms ? t : p;
        if (at > 0) out.emplace_back(false, rest.left(at));
        out.emplace_back(true, isTerms ? terms : privacy);
        rest = rest.mid(at + (isTerms ? terms.size() : privacy.size()));
    }
    return out;
}

LegalLine::LegalLine(bool phone, std::function<void(const QString& url)> open, QWidget* parent)
    : QWidget(parent), phone_(phone), open_(std::move(open)) {
    setObjectName("auth-legal");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    flow_ = new FlowText;
    column->addWidget(flow_);
}

void LegalLine::setup(const i18n::Translator& tr, bool registering) {
    const QString text =
        registering ? tr.t("auth.register.legal",
                           {{"terms", QStringLiteral("<terms>")}, {"privacy", QStringLiteral("<privacy>")}})
                    : tr.t("auth.legal",
                           {{"terms", QStringLiteral("<terms>")}, {"privacy", QStringLiteral("<privacy>")}});
    if (text == shown_) return;
    shown_ = text;
    flow_->clear();
    const ui::TextStyle base =
        ui::TextStyle::of(SignInSideMetrics::legalText, 400, SignInSideMetrics::legalLineHeight).lines(1);
    const ui::TextStyle plain = phone_ ? base.ink(ui::Ink::n600) : base.ink(ui::Ink::n500);
    const bool phone = phone_;
    for (const auto& [isLink, piece] : split(text)) {
        if (!isLink) {
            flow_->addWords(piece, plain);
            continue;
        }
        const bool terms = piece == QLatin1String("<terms>");
        const QString label = terms ? tr.t("auth.register.legalTerms") : tr.t("auth.register.legalPrivacy");
        auto* words = new TokenText(
            label, base, [phone](const ui::Tokens& t) { return phone ? t.accent300 : t.accent200; });
        const QString url =
            config::legalDocumentUrl(terms ? config::LegalDocument::terms : config::LegalDocument::privacy);
        auto* link = new KeyboardLink(words, [open = open_, url] {
            if (open) open(url);
        });
        link->setObjectName(terms ? "auth-legal-terms" : "auth-legal-privacy");
        flow_->addPiece(link);
    }
}

LanguageSegment::LanguageSegment(bool phone, std::function<void(const QString& code)> choose, QWidget* parent)
    : QWidget(parent) {
    setObjectName("auth-lang");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(SignInSideMetrics::languageBorder, SignInSideMetrics::languageBorder,
                            SignInSideMetrics::languageBorder, SignInSideMetrics::languageBorder);
    row->setSpacing(0);
    for (const char* code : {"ru", "en"}) {
        const QString c = QString::fromLatin1(code);
        auto* segment = new ui::ChromeButton;
        segment->setObjectName(QStringLiteral("auth-lang-") + c);
        segment->setMinimumSize(
            phone ? QSize(SignInSideMetrics::phoneLanguageWidth, SignInSideMetrics::phoneLanguageHeight)
                  : QSize(SignInSideMetrics::languageWidth, SignInSideMetrics::languageHeight));
        segment->setRadius(SignInSideMetrics::languageSegmentRadius);  // inside the row's border of radius 8
        segment->setProperty("code", c);
        auto* label = new TokenText(
            c.toUpper(),
            ui::TextStyle::of(phone ? SignInSideMetrics::phoneLanguageText : SignInSideMetrics::languageText,
                              500)
                .lines(1),
            [this, c](const ui::Tokens& t) { return current_ == c ? t.accent200 : t.step(500); });
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        segment->contentLayout()->addWidget(label, 0, Qt::AlignCenter);
        segment->setBackgroundOf([this, c](const ui::Tokens& t) -> std::optional<QColor> {
            if (current_ == c) return ui::tint(t.accent, 0.16);
            return std::nullopt;
        });
        segment->setOnTap([choose, c] {
            if (choose) choose(c);
        });
        segments_.push_back(segment);
        row->addWidget(segment);
    }
}

void LanguageSegment::setCurrent(const QString& code) {
    if (code == current_) return;
    current_ = code;
    for (auto* segment : segments_) {
        segment->update();
        for (auto* child : segment->findChildren<QWidget*>()) child->update();
    }
}

void LanguageSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ui::paintRoundedBox(painter, QRectF(rect()), SignInSideMetrics::languageRadius, std::nullopt,
                        ui::tokensOf(this).divider);
}

BackToAccount::BackToAccount(QWidget* parent) : ui::ChromeButton(parent) {
    setObjectName("auth-back-to-account");
    setRadius(SignInSideMetrics::backRadius);
    setFeedback(ui::ChromeFeedback::underlay);
    setFixedHeight(SignInSideMetrics::backHeight);
    setDimWhenDisabled(false);
    contentLayout()->setContentsMargins(SignInSideMetrics::backLeft, 0, SignInSideMetrics::backRight, 0);
    contentLayout()->setSpacing(SignInSideMetrics::backSpacing);
    auto* icon = new ui::AppIcon(ui::AppIconName::caretLeft, SignInSideMetrics::backCaret);
    icon->setInk(ui::Ink::n300);
    contentLayout()->addWidget(icon, 0, Qt::AlignVCenter);
    text_ = new ui::TextBox({}, ui::TextStyle::of(SignInSideMetrics::backText).ink(ui::Ink::n300).lines(1));
    text_->setObjectName("auth-back-to-account-text");
    contentLayout()->addWidget(text_, 1, Qt::AlignVCenter);
    hide();
}

void BackToAccount::setup(const std::optional<QString>& text, std::function<void()> action) {
    setVisible(text.has_value());
    text_->setText(text.value_or(QString()));
    setOnTap(std::move(action));
    adjustSize();
}

namespace {

// The accent square with the loudspeaker of the call-room entries.
QWidget* makeCallRoomGlyph(int size, qreal iconSize) {
    class Glyph : public QWidget {
    public:
        Glyph(int size, qreal iconSize) : iconSize_(iconSize) { setFixedSize(size, size); }

    protected:
        void paintEvent(QPaintEvent*) override {
            const ui::Tokens& t = ui::tokensOf(this);
            QPainter painter(this);
            ui::paintRoundedBox(painter, QRectF(rect()), SignInSideMetrics::glyphRadius, t.accent800,
                                std::nullopt);
            ui::paintAppIcon(painter, QRectF(rect()), ui::AppIconName::speakerHighFill, iconSize_,
                             t.accent200);
        }

    private:
        qreal iconSize_;
    };
    return new Glyph(size, iconSize);
}

void paintEntryCard(QWidget* widget) {
    const ui::Tokens& t = ui::tokensOf(widget);
    QPainter painter(widget);
    ui::paintRoundedBox(painter, QRectF(widget->rect()), SignInSideMetrics::entryRadius,
                        ui::tint(t.surface, 0.72), t.divider);
}

}  // namespace

CallRoomCard::CallRoomCard(std::function<void()> action, QWidget* parent) : QWidget(parent) {
    setObjectName("auth-call-room-card");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(SignInSideMetrics::cardPadding, SignInSideMetrics::cardPadding,
                            SignInSideMetrics::cardPadding, SignInSideMetrics::cardPadding);
    row->setSpacing(SignInSideMetrics::cardSpacing);
    row->addWidget(makeCallRoomGlyph(SignInSideMetrics::cardGlyph, SignInSideMetrics::cardGlyphIcon), 0,
                   Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(SignInSideMetrics::cardTextGap);
    title_ = new ui::TextBox(
        {}, ui::TextStyle::of(SignInSideMetrics::cardTitle, 500, SignInSideMetrics::cardTitleLineHeight)
                .ink(ui::Ink::text));
    body_ = new ui::TextBox(
        {}, ui::TextStyle::of(SignInSideMetrics::cardBody, 400, SignInSideMetrics::cardBodyLineHeight)
                .ink(ui::Ink::n400));
    column->addWidget(title_);
    column->addWidget(body_);
    row->addLayout(column, 1);
    ui::AppButton::Options options;
    options.kind = ui::AppButtonKind::outline;
    options.size = ui::AppButtonSize::row;
    options.fontSize = SignInSideMetrics::cardButtonText;
    button_ = new ui::AppButton({}, std::move(action), options);
    button_->setObjectName("auth-call-room");
    row->addWidget(button_, 0, Qt::AlignTop);
}

void CallRoomCard::setTexts(const i18n::Translator& tr, bool pendingLink) {
    title_->setText(tr.t(pendingLink ? "callRoom.signIn.joinTitle" : "callRoom.signIn.title"));
    body_->setText(tr.t(pendingLink ? "callRoom.signIn.joinBody" : "callRoom.signIn.body"));
    button_->setLabel(tr.t(pendingLink ? "callRoom.signIn.join" : "callRoom.signIn.create"));
    button_->setObjectName(pendingLink ? "auth-call-room-join" : "auth-call-room");
    button_->setFixedWidth(std::min(button_->leastWidth(), SignInSideMetrics::cardButtonMaxWidth));
}

void CallRoomCard::paintEvent(QPaintEvent*) {
    paintEntryCard(this);
}

CallRoomRow::CallRoomRow(std::function<void()> action, QWidget* parent) : ui::ChromeButton(parent) {
    setObjectName("auth-call-room");
    setRadius(SignInSideMetrics::entryRadius);
    setMinimumHeight(SignInSideMetrics::rowHeight);
    auto* row = contentLayout();
    row->setContentsMargins(SignInSideMetrics::rowSide, SignInSideMetrics::rowTopBottom,
                            SignInSideMetrics::rowSide, SignInSideMetrics::rowTopBottom);
    row->setSpacing(SignInSideMetrics::rowSpacing);
    row->addWidget(makeCallRoomGlyph(SignInSideMetrics::rowGlyph, SignInSideMetrics::rowGlyphIcon), 0,
                   Qt::AlignVCenter);
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SignInSideMetrics::rowTextGap);
    title_ = new ui::TextBox({}, ui::TextStyle::of(SignInSideMetrics::rowTitle, 500).ink(ui::Ink::text));
    body_ = new ui::TextBox(
        {}, ui::TextStyle::of(SignInSideMetrics::rowBody, 400, SignInSideMetrics::rowBodyLineHeight)
                .ink(ui::Ink::n400));
    column->addWidget(title_);
    column->addWidget(body_);
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(texts, 1, Qt::AlignVCenter);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, SignInSideMetrics::rowCaret);
    caret->setInk(ui::Ink::n400);
    row->addWidget(caret, 0, Qt::AlignVCenter);
    setOnTap(std::move(action));
}

void CallRoomRow::setTexts(const i18n::Translator& tr, bool pendingLink) {
    title_->setText(tr.t(pendingLink ? "callRoom.signIn.joinTitle" : "callRoom.signIn.title"));
    body_->setText(tr.t(pendingLink ? "callRoom.signIn.joinBody" : "callRoom.signIn.bodyPhone"));
    setObjectName(pendingLink ? "auth-call-room-join" : "auth-call-room");
}

void CallRoomRow::paintEvent(QPaintEvent*) {
    paintEntryCard(this);
    QPainter painter(this);
    paintChrome(painter);
}

OrLine::OrLine(QWidget* parent) : QWidget(parent) {
    setObjectName("auth-or");
    class Line : public QWidget {
    public:
        explicit Line(bool left) : left_(left) { setFixedHeight(1); }

    protected:
        void paintEvent(QPaintEvent*) override {
            const QColor c = ui::tokensOf(this).divider;
            QLinearGradient g(QPointF(0, 0), QPointF(width(), 0));
            g.setColorAt(left_ ? 0 : 1, ui::tint(c, 0));
            g.setColorAt(left_ ? 1 : 0, c);
            QPainter(this).fillRect(rect(), g);
        }

    private:
        bool left_;
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(SignInSideMetrics::orSpacing);
    row->addWidget(new Line(true), 1, Qt::AlignVCenter);
    word_ = new ui::TextBox({}, ui::TextStyle::of(SignInSideMetrics::orText).ink(ui::Ink::n500).lines(1));
    row->addWidget(word_, 0, Qt::AlignVCenter);
    row->addWidget(new Line(false), 1, Qt::AlignVCenter);
}

void OrLine::setText(const QString& text) {
    word_->setText(text);
}

QWidget* makeBrand() {
    auto* brand = new QWidget;
    brand->setObjectName("auth-brand");
    auto* column = new QVBoxLayout(brand);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SignInSideMetrics::brandSpacing);
    column->addWidget(new ui::AppLogo(SignInSideMetrics::brandLogo, false), 0, Qt::AlignHCenter);
    column->addWidget(
        new ui::TextBox(QStringLiteral("talemo"),
                        ui::TextStyle::of(SignInSideMetrics::brandName, 500).ink(ui::Ink::text).lines(1)),
        0, Qt::AlignHCenter);
    return brand;
}

}  // namespace talemo::signin
