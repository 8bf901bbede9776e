#include "features/shell/chrome/reconnect_overlay.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QtMath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "features/shell/chrome/chrome_metrics.h"
#include "features/shell/chrome/curtain_ring.h"
#include "features/shell/chrome/fading_text.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::shell {

namespace {

using Curtain = ReconnectCurtainMetrics;

constexpr const char* kPhraseKeys[] = {i18n::trKey("reconnect.phrase.1"), i18n::trKey("reconnect.phrase.2"),
                                       i18n::trKey("reconnect.phrase.3"), i18n::trKey("reconnect.phrase.4"),
                                       i18n::trKey("reconnect.phrase.5"), i18n::trKey("reconnect.phrase.6"),
                                       i18n::trKey("reconnect.phrase.7"), i18n::trKey("reconnect.phrase.8")};

ui::TextStyle hintStyle() {
    return ui::TextStyle::of(Curtain::hint, 400, Curtain::hintLineHeight).aligned(Qt::AlignHCenter);
}

}  // namespace

QStringList curtainPhrases(const ReconnectCurtainConfig& config, const QString& language,
                           const std::function<QString(const char*)>& tr) {
    if (QStringList phrases = config.phrasesFor(language); !phrases.isEmpty()) return phrases;
    QStringList phrases;
    for (const char* key : kPhraseKeys) phrases.append(tr(key));
    return phrases;
}

ReconnectOverlay::ReconnectOverlay(QWidget* parent)
    : Screen(parent), phraseIndex_(static_cast<int>(QRandomGenerator::global()->bounded(65536))) {
    setObjectName(QStringLiteral("reconnect-curtain"));
    setAttribute(Qt::WA_NoMousePropagation);
    ring_ = new CurtainRing(Curtain::ring, Curtain::ringStroke, this);
    ring_->setObjectName(QStringLiteral("reconnect-ring"));
    ring_->setTurning(true);
    title_ = new ui::TextBox(
        {}, ui::TextStyle::of(Curtain::title, 500).aligned(Qt::AlignHCenter).ink(ui::Ink::text), this);
    title_->setObjectName(QStringLiteral("reconnect-title"));
    hint_ = new ui::TextBox({}, hintStyle().ink(ui::Ink::n400), this);
    hint_->setObjectName(QStringLiteral("reconnect-hint"));
    phrase_ = new FadingText(hintStyle().ink(ui::Ink::n200), this);
    phrase_->setObjectName(QStringLiteral("reconnect-phrase"));
    watch(reconnectCurtainSettingsProvider);
    watch(i18n::translatorProvider);
    refresh();
    startPhraseTimer();
}

ReconnectOverlay::~ReconnectOverlay() = default;

QString ReconnectOverlay::phrase() const {
    return phrase_->text();
}

void ReconnectOverlay::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ReconnectCurtainConfig config = read(reconnectCurtainSettingsProvider);
    const QString language = tr.language();
    setAccessibleName(tr.t("reconnect.title"));
    title_->setText(tr.t("reconnect.title"));
    const auto hint = config.hints.find(language);
    hint_->setText(hint != config.hints.end() ? hint->second : tr.t("reconnect.hint"));
    phrases_ = curtainPhrases(config, language, [&tr](const char* key) { return tr.t(key); });
    phrase_->setText(phrases_.value(phraseIndex_ % phrases_.size()));
    place();
}

void ReconnectOverlay::startPhraseTimer() {
    if (!timer_) timer_ = ui::kitClock().createTimer([this] { nextPhrase(); });
    timer_->start(read(reconnectCurtainSettingsProvider).phraseInterval);
}

void ReconnectOverlay::nextPhrase() {
    // The timer ends with the layer, so a tick only comes while it is on screen.
    ++phraseIndex_;
    if (!phrases_.isEmpty()) phrase_->setText(phrases_.value(phraseIndex_ % phrases_.size()));
    place();
    startPhraseTimer();
}

void ReconnectOverlay::place() {
    // ch: the width of "0" in the hint style; the hint and the phrase are at most 40 ch wide.
    const qreal ch = ui::measureText(QStringLiteral("0"), hintStyle(), 0).width();
    const int width = qMax(0, qMin(this->width() - 2 * Curtain::side, qCeil(Curtain::mostWidthCh * ch)));
    const int titleHeight = title_->heightForWidth(width);
    const int hintHeight = hint_->heightForWidth(width);
    const int group = Curtain::ring + Curtain::gap + titleHeight + Curtain::gap + hintHeight;
    const int left = (this->width() - width) / 2;
    int y = (height() - group) / 2;
    ring_->move((this->width() - ring_->width()) / 2, y);
    y += Curtain::ring + Curtain::gap;
    title_->setGeometry(left, y, width, titleHeight);
    y += titleHeight + Curtain::gap;
    hint_->setGeometry(left, y, width, hintHeight);
    y += hintHeight + Curtain::gap;
    // The phrase hangs below the group, so phrases of any length leave the group where it is.
    phrase_->setMaxWidth(width);
    phrase_->setGeometry(left, y, width, phrase_->sizeHint().height());
}

void ReconnectOverlay::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    place();
}

QRect ReconnectOverlay::textPlate() const {
    const QRect group =
        ring_->geometry().united(title_->geometry()).united(hint_->geometry()).united(phrase_->geometry());
    return group.adjusted(-kPlatePad, -kPlatePad, kPlatePad, kPlatePad).intersected(rect());
}

void ReconnectOverlay::paintEvent(QPaintEvent*) {
    const QColor ground = ui::tokensOf(this).bg;
    QPainter p(this);
    p.fillRect(rect(), ui::tint(ground, 0.78));
    // The shell shows faintly through the curtain, but not under its texts: behind the ring and the texts
    // the ground is solid, fading into the curtain at the plate's edge, so that what lies under them (a
    // card's title in the middle of the screen) never runs into the letters.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF plate(textPlate());
    for (int i = Curtain::featherSteps; i >= 1; --i) {
        p.setBrush(ui::tint(ground, 0.22 / Curtain::featherSteps));
        const qreal grow = i * Curtain::featherStep;
        p.drawRoundedRect(plate.adjusted(-grow, -grow, grow, grow), Curtain::plateRadius + grow,
                          Curtain::plateRadius + grow);
    }
    p.setBrush(ground);
    p.drawRoundedRect(plate, Curtain::plateRadius, Curtain::plateRadius);
}

GatewayOverlayGate::GatewayOverlayGate(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("gateway-overlay-gate"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    watch(reconnectCurtainProvider);
    refresh();
}

void GatewayOverlayGate::refresh() {
    const bool up = read(reconnectCurtainProvider);
    setAttribute(Qt::WA_TransparentForMouseEvents, !up);
    if (up && !overlay_) {
        overlay_ = new ReconnectOverlay(this);
        overlay_->setGeometry(rect());
        overlay_->show();
    } else if (!up && overlay_) {
        delete overlay_;
        overlay_ = nullptr;
    }
}

void GatewayOverlayGate::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (overlay_) overlay_->setGeometry(rect());
}

}  // namespace talemo::shell
