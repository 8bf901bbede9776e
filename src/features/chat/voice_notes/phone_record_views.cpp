#include "features/chat/voice_notes/phone_record_views.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/contracts/voice_note_track.h"
#include "core/contracts/voice_waveform.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/provider_container.h"
#include "features/chat/voice_notes/video_note_capture.h"
#include "features/chat/voice_notes/video_note_stage_media.h"
#include "features/chat/voice_notes/voice_note_player.h"
#include "features/chat/voice_notes/voice_note_views.h"
#include "features/chat/voice_notes/voice_note_waveform.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/chat/voice_notes/voice_notes_metrics.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"

namespace talemo::chat {

namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;
using contracts::VoiceRecordState;

QString phoneTr(const QWidget* w, const char* key) {
    if (const i18n::Translator* t = ui::envOf(w).translator()) return t->t(key);
    return QString::fromLatin1(key);
}

ui::AppButton::Options buttonOfKind(ui::AppButtonKind kind) {
    ui::AppButton::Options options;
    options.kind = kind;
    return options;
}

QColor faint(QColor c, double alpha = 0.14) {
    c.setAlphaF(alpha);
    return c;
}

class PhoneDot : public QWidget {
public:
    explicit PhoneDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(PhoneRecordBarMetrics::dot, PhoneRecordBarMetrics::dot);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).danger);
        p.drawEllipse(rect());
    }
};

// The slide hint: a caret pointing left and "slide to cancel".
class SlideHint : public QWidget {
public:
    explicit SlideHint(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("voice-rec-hint"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        text = new ui::TextBox(
            {}, ui::TextStyle::of(PhoneRecordBarMetrics::hintText).lines(1).ink(ui::Ink::n300), this);
    }
    ui::TextBox* text;
    double opacity = 1;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity);
        ui::paintAppIcon(p,
                         QRectF(0, (height() - PhoneRecordBarMetrics::hintCaret) / 2.0,
                                PhoneRecordBarMetrics::hintCaret, PhoneRecordBarMetrics::hintCaret),
                         ui::AppIconName::caretLeft, PhoneRecordBarMetrics::hintCaret,
                         ui::tokensOf(this).step(300));
    }
};

class PhoneStopButton : public QWidget {
public:
    explicit PhoneStopButton(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("voice-rec-stop"));
        setFixedSize(PhoneRecordBarMetrics::stop, PhoneRecordBarMetrics::stop);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(phoneTr(parent, i18n::trKey("diag.recordStop")));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.danger, 1));
        p.setBrush(faint(t.danger));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), PhoneRecordBarMetrics::stopRadius,
                          PhoneRecordBarMetrics::stopRadius);
        p.setPen(Qt::NoPen);
        p.setBrush(t.danger);
        p.drawRoundedRect(
            QRectF(PhoneRecordBarMetrics::stopSquareInset, PhoneRecordBarMetrics::stopSquareInset,
                   PhoneRecordBarMetrics::stopSquare, PhoneRecordBarMetrics::stopSquare),
            PhoneRecordBarMetrics::stopSquareRadius, PhoneRecordBarMetrics::stopSquareRadius);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
        if (auto* c = ui::envOf(this).container()) c->read(voiceNotesControllerProvider.notifier()).stop();
    }
};

ui::ChromeButton* roundIconButton(QWidget* parent, const QString& key, ui::AppIconName icon, qreal iconSize,
                                  ui::Ink ink, const char* tooltipKey, std::function<void()> onTap) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    b->setCircle(true);
    b->setFixedSize(PhoneRecordBarMetrics::roundButton, PhoneRecordBarMetrics::roundButton);
    b->setTooltip(phoneTr(parent, tooltipKey));
    auto* glyph = new ui::AppIcon(icon, iconSize);
    glyph->setFixedSize(int(iconSize), int(iconSize));
    glyph->setInk(ink);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    b->setOnTap(std::move(onTap));
    return b;
}

// The frame of the phone's preview rows: 8 free on the left, top and right, the inset below, and the trash
// button first.
QHBoxLayout* previewRowWithTrash(ui::Screen* row, int bottomInset) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(PhoneRecordBarMetrics::previewInset, PhoneRecordBarMetrics::previewInset,
                               PhoneRecordBarMetrics::previewInset, bottomInset);
    layout->setSpacing(PhoneRecordBarMetrics::previewSpacing);
    layout->addWidget(roundIconButton(row, QStringLiteral("voice-rec-trash"), ui::AppIconName::trash,
                                      PhoneRecordBarMetrics::trashIcon, ui::Ink::danger,
                                      i18n::trKey("chat.action.delete"), [row] {
                                          if (auto* c = ui::envOf(row).container()) discardVoiceRecording(*c);
                                      }));
    return layout;
}

}  // namespace

QPointF clampRecordDrag(QPointF offset) {
    return {std::clamp(offset.x(), -PhoneRecordBarMetrics::dragReach, 0.0),
            std::clamp(offset.y(), -PhoneRecordBarMetrics::dragReach, 0.0)};
}

std::chrono::milliseconds PhoneRecordMetrics::transitionOf(const QWidget*) {
    return ui::reducedMotion() ? 0ms : 200ms;
}

std::vector<double> growingBars(const std::vector<double>& bars, std::optional<int> count, int width) {
    const int n = count ? *count : std::max(0, width / PhoneRecordBarMetrics::barStep);
    if (n <= 0) return {};
    if (int(bars.size()) <= n) return bars;
    return {bars.end() - n, bars.end()};
}

// ---- record row

PhoneRecordRow::PhoneRecordRow(QWidget* parent, int bottomInset) : Screen(parent), inset_(bottomInset) {
    setObjectName(QStringLiteral("voice-rec-row"));
    setFixedHeight(PhoneRecordBarMetrics::rowHeight + bottomInset);
    dot_ = new PhoneDot(this);
    dot_->setObjectName(QStringLiteral("voice-rec-dot"));
    (new ui::MrecPulse(dot_, std::chrono::milliseconds(1200)))->setActive(true);
    timer_ = new ui::TextBox(
        {}, ui::TextStyle::of(PhoneRecordBarMetrics::timerText).lines(1).figures().ink(ui::Ink::text), this);
    timer_->setObjectName(QStringLiteral("voice-rec-timer"));
    wave_ = new VoiceNoteWave(this, PhoneRecordBarMetrics::liveBar, PhoneRecordBarMetrics::liveBarRadius);
    wave_->setObjectName(QStringLiteral("voice-rec-wave"));
    auto* hint = new SlideHint(this);
    hint_ = hint;
    hintText_ = hint->text;
    stop_ = new PhoneStopButton(this);
    watch(voiceNotesControllerProvider);
    refresh();
}

void PhoneRecordRow::setDrag(QPointF drag) {
    drag_ = clampRecordDrag(drag);
    place();
}

void PhoneRecordRow::refresh() {
    const VoiceRecordState& s = read(voiceNotesControllerProvider);
    const bool locked = s.phase == voice_notes::VoiceRecordPhase::locked;
    const bool video = s.kind == voice_notes::RecordKind::video;
    timer_->setText(formatVoiceDuration(s.elapsed));
    timer_->setStyle(timer_->style().ink(s.nearLimit ? ui::Ink::danger : ui::Ink::text));
    hintText_->setText(phoneTr(this, i18n::trKey("voiceMsg.swipeToCancel")));
    const std::vector<double> bars(s.bars.begin(), s.bars.end());
    wave_->setVisible(!video);
    wave_->setColors(locked ? ui::tokensOf(this).accent : ui::tokensOf(this).danger, std::nullopt);
    wave_->setProgress(1.0);
    wave_->setProperty("locked", locked);
    wave_->setBars(growingBars(bars,
                               locked ? std::nullopt : std::optional<int>(PhoneRecordBarMetrics::heldBars),
                               std::max(0, wave_->width())));
    hint_->setVisible(!locked);
    stop_->setVisible(locked);
    place();
}

void PhoneRecordRow::resizeEvent(QResizeEvent*) {
    place();
}

void PhoneRecordRow::place() {
    using M = PhoneRecordBarMetrics;
    constexpr int wave = VoiceNoteWaveMetrics::height;
    const int h = M::rowHeight;
    const bool locked = stop_->isVisible();
    dot_->move(M::side, (h - M::dot) / 2);
    const int timerW = timer_->sizeHint().width();
    timer_->setGeometry(M::side + M::dot + M::gap, (h - M::timerHeight) / 2, timerW, M::timerHeight);
    const int left = M::side + M::dot + M::gap + timerW + M::gap;
    const int right = width() - M::rightRoom;
    if (locked) {
        stop_->move(std::max(left, right - M::stop), (h - M::stop) / 2);
        wave_->setGeometry(left, (h - wave) / 2, std::max(0, right - M::stop - M::gap - left), wave);
        const VoiceRecordState& s = read(voiceNotesControllerProvider);
        wave_->setBars(growingBars({s.bars.begin(), s.bars.end()}, std::nullopt, wave_->width()));
        return;
    }
    const int waveW = std::max(0, int(wave_->bars().size()) * M::barStep - M::liveBar);
    wave_->setGeometry(left, (h - wave) / 2, waveW, wave);
    const int hintLeft = left + (wave_->isVisible() ? waveW + M::gap : 0);
    constexpr int textLeft = M::hintCaret + M::hintCaretGap;
    const int textW = std::min(hintText_->sizeHint().width(), std::max(0, right - hintLeft - textLeft));
    const int hintW = textLeft + textW;
    const double dx = drag_.x();
    const int centred = hintLeft + std::max(0, (right - hintLeft - hintW) / 2);
    hint_->setGeometry(centred + int(std::round(dx / 2)), (h - M::hintHeight) / 2, hintW, M::hintHeight);
    hintText_->setGeometry(textLeft, 0, textW, M::hintHeight);
    auto* hint = static_cast<SlideHint*>(hint_);
    hint->opacity = 1.0 - std::min(std::max(-dx / M::dragReach, 0.0), 1.0);
    hintText_->setStyle(hintText_->style().ink(faint(ui::tokensOf(this).step(300), hint->opacity)));
    hint_->update();
}

// ---- voice preview row

PhoneRecordPreview::PhoneRecordPreview(QWidget* parent, int bottomInset) : Screen(parent) {
    setObjectName(QStringLiteral("voice-rec-preview"));
    QHBoxLayout* row = previewRowWithTrash(this, bottomInset);
    auto* capsule = new QWidget(this);
    capsule->setFixedHeight(PhoneRecordBarMetrics::capsuleHeight);
    capsule->setAutoFillBackground(false);
    auto* inner = new QHBoxLayout(capsule);
    inner->setContentsMargins(PhoneRecordBarMetrics::capsuleLeft, 0, PhoneRecordBarMetrics::capsuleRight, 0);
    inner->setSpacing(PhoneRecordBarMetrics::capsuleSpacing);
    play_ = new ui::ChromeButton(capsule);
    play_->setObjectName(QStringLiteral("voice-rec-play"));
    play_->setCircle(true);
    play_->setFixedSize(PhoneRecordBarMetrics::play, PhoneRecordBarMetrics::play);
    play_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.accent; });
    playIcon_ = new ui::AppIcon(ui::AppIconName::playFill, PhoneRecordBarMetrics::playIcon);
    playIcon_->setFixedSize(PhoneRecordBarMetrics::playIcon, PhoneRecordBarMetrics::playIcon);
    playIcon_->setInk(ui::Ink::bg);
    play_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    play_->contentLayout()->addWidget(playIcon_, 0, Qt::AlignCenter);
    play_->setOnTap([this] { toggleTakePreview(container()); });
    inner->addWidget(play_, 0, Qt::AlignVCenter);
    wave_ = new VoiceNoteWave(capsule, PhoneRecordBarMetrics::previewBar,
                              PhoneRecordBarMetrics::previewBarRadius);
    inner->addWidget(wave_, 1, Qt::AlignVCenter);
    time_ = new ui::TextBox(
        {}, ui::TextStyle::of(PhoneRecordBarMetrics::timeText).lines(1).figures().ink(ui::Ink::n300),
        capsule);
    time_->setObjectName(QStringLiteral("voice-rec-time"));
    inner->addWidget(time_, 0, Qt::AlignVCenter);
    capsule->setObjectName(QStringLiteral("voice-rec-capsule"));
    capsule->setStyleSheet(QString());
    row->addWidget(capsule, 1);
    auto* send = roundIconButton(this, QStringLiteral("voice-rec-send"), ui::AppIconName::paperPlaneRightFill,
                                 PhoneRecordBarMetrics::sendIcon, ui::Ink::accent,
                                 i18n::trKey("message.send"), [this] { sendVoiceRecording(container()); });
    row->addWidget(send);
    watch(voiceNotesControllerProvider);
    watch(voiceNotePlayerProvider);
    refresh();
}

void PhoneRecordPreview::refresh() {
    showTakePreview(container(), play_, playIcon_, wave_, time_, true);
}

// ---- video preview row

PhoneVideoNotePreviewRow::PhoneVideoNotePreviewRow(QWidget* parent, int bottomInset) : Screen(parent) {
    setObjectName(QStringLiteral("voice-rec-preview"));
    QHBoxLayout* row = previewRowWithTrash(this, bottomInset);
    auto* plate = new QWidget(this);
    plate->setObjectName(QStringLiteral("video-rec-plate"));
    plate->setFixedHeight(PhoneRecordBarMetrics::capsuleHeight);
    auto* inner = new QHBoxLayout(plate);
    inner->setContentsMargins(PhoneRecordBarMetrics::plateInset, 0, PhoneRecordBarMetrics::plateInset, 0);
    inner->setSpacing(PhoneRecordBarMetrics::plateSpacing);
    auto* icon = new ui::AppIcon(ui::AppIconName::videoCamera, PhoneRecordBarMetrics::plateIcon);
    icon->setFixedSize(PhoneRecordBarMetrics::plateIcon, PhoneRecordBarMetrics::plateIcon);
    icon->setInk(ui::Ink::n300);
    inner->addWidget(icon, 0, Qt::AlignVCenter);
    plate_ = new ui::TextBox(
        {}, ui::TextStyle::of(PhoneRecordBarMetrics::plateText).lines(1).figures().ink(ui::Ink::text), plate);
    plate_->setObjectName(QStringLiteral("video-rec-plate-text"));
    inner->addWidget(plate_, 1, Qt::AlignVCenter);
    row->addWidget(plate, 1);
    row->addWidget(roundIconButton(this, QStringLiteral("voice-rec-send"),
                                   ui::AppIconName::paperPlaneRightFill, PhoneRecordBarMetrics::sendIcon,
                                   ui::Ink::accent, i18n::trKey("message.send"),
                                   [this] { sendVoiceRecording(container()); }));
    watch(voiceNotesControllerProvider);
    refresh();
}

void PhoneVideoNotePreviewRow::refresh() {
    const VoiceRecordState& s = read(voiceNotesControllerProvider);
    plate_->setText(phoneTr(this, i18n::trKey("videoMsg.name")) + QStringLiteral(" · ") +
                    formatVoiceDuration(s.duration.value_or(0ms)));
}

// ---- record circle and lock

PhoneRecordCircle::PhoneRecordCircle(QWidget* parent, bool locked, bool video, std::function<void()> onSend)
    : QWidget(parent), locked_(locked), video_(video), onSend_(std::move(onSend)) {
    setFixedSize(PhoneRecordBarMetrics::circle, PhoneRecordBarMetrics::circle);
    pulse_ = new ui::MrecPulse(this, std::chrono::milliseconds(1600));
    set(locked, video);
}

void PhoneRecordCircle::set(bool locked, bool video) {
    locked_ = locked;
    video_ = video;
    setObjectName(locked ? QStringLiteral("voice-rec-send") : QStringLiteral("voice-rec-circle"));
    setCursor(locked ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The held circle pulses; the locked one is a still send button.
    pulse_->setActive(!locked);
    update();
}

void PhoneRecordCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    p.drawEllipse(rect());
    const ui::AppIconName icon = locked_  ? ui::AppIconName::paperPlaneRightFill
                                 : video_ ? ui::AppIconName::videoCameraFill
                                          : ui::AppIconName::microphoneFill;
    ui::paintAppIcon(p,
                     QRectF(PhoneRecordBarMetrics::circleIconInset, PhoneRecordBarMetrics::circleIconInset,
                            PhoneRecordBarMetrics::circleIcon, PhoneRecordBarMetrics::circleIcon),
                     icon, PhoneRecordBarMetrics::circleIcon, t.bg);
}

void PhoneRecordCircle::mouseReleaseEvent(QMouseEvent* e) {
    if (locked_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onSend_)
        onSend_();
}

PhoneRecordLock::PhoneRecordLock(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voice-rec-lock"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(PhoneRecordBarMetrics::lockWidth, PhoneRecordBarMetrics::lockHeight);
}

void PhoneRecordLock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF pill =
        QRectF(rect()).adjusted(PhoneRecordBarMetrics::lockInset, PhoneRecordBarMetrics::lockInset,
                                -PhoneRecordBarMetrics::lockInset, -PhoneRecordBarMetrics::lockInset);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawRoundedRect(pill.translated(0, 1), pill.width() / 2, pill.width() / 2);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(pill, pill.width() / 2, pill.width() / 2);
    using M = PhoneRecordBarMetrics;
    const double top = (height() - (M::lockIcon + M::lockCaretGap + M::lockCaret)) / 2.0;
    ui::paintAppIcon(p, QRectF((width() - M::lockIcon) / 2.0, top, M::lockIcon, M::lockIcon),
                     ui::AppIconName::lockSimple, M::lockIcon, t.text);
    ui::paintAppIcon(p,
                     QRectF((width() - M::lockCaret) / 2.0, top + M::lockIcon + M::lockCaretGap, M::lockCaret,
                            M::lockCaret),
                     ui::AppIconName::caretUp, M::lockCaret, t.step(400));
}

// ---- discard sheet

QCoro::Task<bool> showVoiceDiscardSheet(QWidget* context) {
    QPointer<QWidget> guard(context);
    auto* c = ui::envOf(context).container();
    const bool video = c && c->read(voiceNotesControllerProvider).kind == voice_notes::RecordKind::video;
    ui::ModalOptions options;
    options.closeButton = false;
    options.contentPadding = QMargins(0, 0, 0, 0);
    options.width = PhoneRecordNoticeMetrics::sheetWidth;
    auto asking = ui::showAppModal<bool>(
        context,
        [guard, video](ui::Layer& layer) -> QWidget* {
            auto* sheet = new QWidget;
            sheet->setObjectName(QStringLiteral("voice-rec-discard-sheet"));
            auto* column = new QVBoxLayout(sheet);
            column->setContentsMargins(
                PhoneRecordNoticeMetrics::sheetSide, PhoneRecordNoticeMetrics::sheetTop,
                PhoneRecordNoticeMetrics::sheetSide, PhoneRecordNoticeMetrics::sheetBottom);
            column->setSpacing(PhoneRecordNoticeMetrics::sheetSpacing);
            auto* badge = new ui::AppIcon(ui::AppIconName::trash, PhoneRecordNoticeMetrics::sheetBadge);
            badge->setFixedSize(PhoneRecordNoticeMetrics::sheetBadge, PhoneRecordNoticeMetrics::sheetBadge);
            badge->setInk(ui::Ink::danger);
            column->addWidget(badge, 0, Qt::AlignHCenter);
            auto* title = new ui::TextBox(phoneTr(guard, video ? i18n::trKey("videoMsg.discardTitle")
                                                               : i18n::trKey("voiceMsg.discardTitle")),
                                          ui::TextStyle::of(PhoneRecordNoticeMetrics::sheetTitleText,
                                                            PhoneRecordNoticeMetrics::sheetTitleWeight)
                                              .ink(ui::Ink::text)
                                              .aligned(Qt::AlignHCenter));
            title->setObjectName(QStringLiteral("voice-rec-discard-title"));
            column->addWidget(title);
            auto* body = new ui::TextBox(phoneTr(guard, i18n::trKey("voiceMsg.discardBody")),
                                         ui::TextStyle::of(PhoneRecordNoticeMetrics::sheetBodyText)
                                             .ink(ui::Ink::n300)
                                             .aligned(Qt::AlignHCenter));
            column->addWidget(body);
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(PhoneRecordNoticeMetrics::sheetButtonSpacing);
            ui::Layer* modal = &layer;
            auto* keep = new ui::AppButton(
                phoneTr(guard, i18n::trKey("common.cancel")), [modal] { modal->close(false); },
                buttonOfKind(ui::AppButtonKind::outline));
            keep->setObjectName(QStringLiteral("voice-rec-discard-keep"));
            auto* drop = new ui::AppButton(
                phoneTr(guard, i18n::trKey("chat.action.delete")), [modal] { modal->close(true); },
                buttonOfKind(ui::AppButtonKind::dangerOutline));
            drop->setObjectName(QStringLiteral("voice-rec-discard-drop"));
            buttons->addWidget(keep, 1);
            buttons->addWidget(drop, 1);
            column->addLayout(buttons);
            return sheet;
        },
        options);
    const std::optional<bool> chosen = co_await std::move(asking);
    co_return chosen.value_or(false);
}

// ---- notice rows

namespace {

QWidget* noticeRow(QWidget* parent, const QString& key, ui::AppIconName icon, const char* titleKey,
                   const char* bodyKey, const QString& buttonKey, std::function<void()> open) {
    auto* row = new QWidget(parent);
    row->setObjectName(key);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(PhoneRecordNoticeMetrics::rowInsetX, PhoneRecordNoticeMetrics::rowInsetY,
                               PhoneRecordNoticeMetrics::rowInsetX, PhoneRecordNoticeMetrics::rowInsetY);
    layout->setSpacing(PhoneRecordNoticeMetrics::rowSpacing);
    auto* badge = new ui::AppIcon(icon, PhoneRecordNoticeMetrics::rowBadgeIcon);
    badge->setFixedSize(PhoneRecordNoticeMetrics::rowBadge, PhoneRecordNoticeMetrics::rowBadge);
    badge->setInk(ui::Ink::danger);
    layout->addWidget(badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(PhoneRecordNoticeMetrics::rowTextSpacing);
    auto* title = new ui::TextBox(
        phoneTr(parent, titleKey),
        ui::TextStyle::of(PhoneRecordNoticeMetrics::rowTitleText, PhoneRecordNoticeMetrics::rowTitleWeight)
            .ink(ui::Ink::text));
    texts->addWidget(title);
    auto* body = new ui::TextBox(phoneTr(parent, bodyKey),
                                 ui::TextStyle::of(PhoneRecordNoticeMetrics::rowBodyText).ink(ui::Ink::n300));
    texts->addWidget(body);
    layout->addLayout(texts, 1);
    auto* button = new ui::AppButton(phoneTr(parent, i18n::trKey("voiceMsg.noMic.open")), std::move(open),
                                     buttonOfKind(ui::AppButtonKind::outline));
    button->setObjectName(buttonKey);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

QWidget* makeVoiceNoteNoMicRow(QWidget* parent, std::function<void()> openSettings) {
    return noticeRow(parent, QStringLiteral("voice-rec-nomic"), ui::AppIconName::microphoneSlash,
                     i18n::trKey("voiceMsg.noMic.title"), i18n::trKey("voiceMsg.noMic.bodyPhone"),
                     QStringLiteral("voice-rec-nomic-open"), std::move(openSettings));
}

QWidget* makeVideoNoteNoCameraRow(QWidget* parent, std::function<void()> openSettings) {
    return noticeRow(parent, QStringLiteral("video-rec-nocamera"), ui::AppIconName::cameraSlash,
                     i18n::trKey("videoMsg.noCamera"), i18n::trKey("videoMsg.noCameraHint"),
                     QStringLiteral("video-rec-nocamera-open"), std::move(openSettings));
}

// ---- phone stage

class PhoneStageRing : public QWidget {
public:
    explicit PhoneStageRing(VideoNoteRecordStage* stage) : QWidget(stage), stage_(stage) {
        setObjectName(QStringLiteral("video-rec-ring"));
        setFixedSize(PhoneVideoStageMetrics::ring, PhoneVideoStageMetrics::ring);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintVideoNoteRing(p, QRectF(rect()), ui::tokensOf(this), stage_->progress_, stage_->preview_);
    }

private:
    VideoNoteRecordStage* stage_;
};

class PhoneStageCircle : public QWidget {
public:
    PhoneStageCircle(VideoNoteRecordStage* stage, QWidget* parent) : QWidget(parent), stage_(stage) {
        setObjectName(QStringLiteral("video-rec-circle"));
        setGeometry(PhoneVideoStageMetrics::ringInset, PhoneVideoStageMetrics::ringInset,
                    PhoneVideoStageMetrics::circle, PhoneVideoStageMetrics::circle);
        setMask(QRegion(rect(), QRegion::Ellipse));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addEllipse(QRectF(rect()));
        p.setClipPath(clip);
        p.fillRect(rect(), ui::tokensOf(this).step(600));
        drawCoverImage(p, rect(), stage_->media_->picture());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && stage_->preview_)
            stage_->media_->togglePreview(stage_->container());
    }

private:
    VideoNoteRecordStage* stage_;
};

VideoNoteRecordStage::VideoNoteRecordStage(QWidget* parent, QString conversationId, int topHint)
    : Screen(parent), conversationId_(std::move(conversationId)), topHint_(topHint) {
    setObjectName(QStringLiteral("video-rec-stage"));
    ring_ = new PhoneStageRing(this);
    circle_ = new PhoneStageCircle(this, ring_);
    play_ = new QWidget(circle_);
    play_->setObjectName(QStringLiteral("video-rec-play"));
    play_->setAttribute(Qt::WA_TransparentForMouseEvents);
    play_->setGeometry((PhoneVideoStageMetrics::circle - PhoneVideoStageMetrics::play) / 2,
                       (PhoneVideoStageMetrics::circle - PhoneVideoStageMetrics::play) / 2,
                       PhoneVideoStageMetrics::play, PhoneVideoStageMetrics::play);
    auto* playIcon = new ui::AppIcon(ui::AppIconName::playFill, PhoneVideoStageMetrics::playIcon,
                                     QColor(255, 255, 255), play_);
    playIcon->setGeometry(PhoneVideoStageMetrics::playIconInset, PhoneVideoStageMetrics::playIconInset,
                          PhoneVideoStageMetrics::playIcon, PhoneVideoStageMetrics::playIcon);
    switch_ = roundIconButton(this, QStringLiteral("video-rec-switch"), ui::AppIconName::cameraRotate,
                              PhoneVideoStageMetrics::switchIcon, ui::Ink::text,
                              i18n::trKey("videoMsg.switchCamera"), [this] { switchCamera(); });
    switch_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.surface; });
    media_ = new VideoNoteStageMedia(
        this, [this] { markDirty(); }, [this] { circle_->update(); });
    watch(voiceNotesControllerProvider);
    hide();
    refresh();
}

VideoNoteRecordStage::~VideoNoteRecordStage() {
    media_->clear();
}

bool VideoNoteRecordStage::playing() const {
    return media_->playing();
}

void VideoNoteRecordStage::refresh() {
    const auto& s = read(voiceNotesControllerProvider);
    const bool visible = s.phase != voice_notes::VoiceRecordPhase::idle &&
                         s.kind == voice_notes::RecordKind::video && s.conversationId == conversationId_;
    if (!visible) {
        media_->clear();
        preview_ = false;
        progress_ = 0;
        hide();
        return;
    }
    media_->follow(container(), s);
    preview_ = media_->previewMode();
    progress_ = media_->progressOf(s);
    play_->setVisible(preview_ && !media_->playing());
    switch_->setVisible(!preview_);
    switch_->setEnabled(media_->capture() != nullptr);
    show();
    raise();
    relayout();
    ring_->update();
    circle_->update();
}

void VideoNoteRecordStage::relayout() {
    const int h = height();
    using M = PhoneVideoStageMetrics;
    const int top = std::max(M::edge, std::min(topHint_ - M::edge, h - M::ring - M::belowRoom));
    ring_->move((width() - M::ring) / 2, top);
    switch_->move((width() - PhoneRecordBarMetrics::roundButton) / 2, top + M::ring + M::switchGap);
}

void VideoNoteRecordStage::resizeEvent(QResizeEvent*) {
    relayout();
}

void VideoNoteRecordStage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor scrim = ui::tokensOf(this).bg;
    scrim.setAlphaF(0.7);
    p.fillRect(rect(), scrim);
}

void VideoNoteRecordStage::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

// The phone's switch cycles through the listed cameras.
void VideoNoteRecordStage::switchCamera() {
    const auto& cameras = read(voice::audioDeviceServiceProvider).cameras;
    if (cameras.size() < 2) return;
    const QString current = read(preferences::settingsControllerProvider).cameraDeviceId.value_or(QString());
    std::size_t at = 0;
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (!current.isEmpty() && cameras[i].id == current) at = i;
    container().read(voiceNotesControllerProvider.notifier()).retake(cameras[(at + 1) % cameras.size()].id);
}

}  // namespace talemo::chat
