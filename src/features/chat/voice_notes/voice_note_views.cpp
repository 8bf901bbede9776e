#include "features/chat/voice_notes/voice_note_views.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/contracts/message.gen.h"
#include "core/contracts/voice_waveform.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/chat/media/inline_video.h"
#include "features/chat/voice_notes/latest_voice_note.h"
#include "features/chat/voice_notes/voice_note_player.h"
#include "features/chat/voice_notes/voice_note_waveform.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/chat/voice_notes/voice_notes_metrics.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/outbox/outbox_uploads.h"
#include "features/preferences/settings_controller.h"
#include "features/preferences/settings_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

namespace {

using ms = std::chrono::milliseconds;
using contracts::VoiceRecordState;

QString voiceTr(const QWidget* w, const char* key) {
    if (const i18n::Translator* t = ui::envOf(w).translator()) return t->t(key);
    return QString::fromLatin1(key);
}

void releasePreview(state::ProviderContainer& container) {
    const VoiceRecordState& s = container.read(voiceNotesControllerProvider);
    if (s.path)
        container.read(voiceNotePlayerProvider.notifier()).release(QStringLiteral("preview:") + *s.path);
}

std::optional<contracts::VoiceNoteTrack> takePreviewTrack(const VoiceRecordState& s) {
    if (!s.path) return std::nullopt;
    return contracts::VoiceNoteTrack{.id = QStringLiteral("preview:") + *s.path,
                                     .source = *s.path,
                                     .duration = s.duration.value_or(ms(0)),
                                     .message = nullptr,
                                     .mine = false};
}

std::vector<double> liveBars(const json::List<double>& bars, int count) {
    std::vector<double> out(bars.begin(), bars.end());
    if (int(out.size()) > count) out.erase(out.begin(), out.end() - count);
    return out;
}

// A small round dot in a colour of the row.
class RecDot : public QWidget {
public:
    explicit RecDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(VoiceRecordMetrics::dot, VoiceRecordMetrics::dot);
    }
    bool muted = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setBrush(muted ? t.step(500) : t.danger);
        p.drawEllipse(rect());
    }
};

// The ground of the record row and the take preview: a pill in the surface colour with a hairline rim.
void paintRecordCapsule(QWidget* w) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(w);
    const QRectF r = QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, t.surface);
    p.setPen(QPen(t.divider, 1));
    p.drawPath(path);
}

}  // namespace

// ---- wave

VoiceNoteWave::VoiceNoteWave(QWidget* parent, int barWidth, double radius)
    : QWidget(parent), barWidth_(barWidth), radius_(radius) {
    setFixedHeight(VoiceNoteWaveMetrics::height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VoiceNoteWave::setBars(std::vector<double> bars) {
    if (bars == bars_) return;
    bars_ = std::move(bars);
    updateGeometry();
    update();
}

void VoiceNoteWave::setProgress(double progress) {
    const double p = std::clamp(progress, 0.0, 1.0);
    if (p == progress_) return;
    progress_ = p;
    update();
}

void VoiceNoteWave::setColors(std::optional<QColor> played, std::optional<QColor> rest) {
    played_ = played;
    rest_ = rest;
    update();
}

void VoiceNoteWave::setOnSeek(std::function<void(double)> onSeek) {
    onSeek_ = std::move(onSeek);
    setCursor(onSeek_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void VoiceNoteWave::setAlignRight(bool right) {
    alignRight_ = right;
    update();
}

QSize VoiceNoteWave::sizeHint() const {
    const int n = int(bars_.size());
    return {std::max(0, n * (barWidth_ + VoiceNoteWaveMetrics::barGap) - VoiceNoteWaveMetrics::barGap),
            VoiceNoteWaveMetrics::height};
}

void VoiceNoteWave::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const ui::Tokens& t = ui::tokensOf(this);
    const QColor played = played_.value_or(t.accent);
    const QColor rest = rest_.value_or(t.step(500));
    const int n = int(bars_.size());
    const int playedBars = int(std::lround(progress_ * n));
    const int left = alignRight_ ? std::max(0, width() - sizeHint().width()) : 0;
    for (int i = 0; i < n; ++i) {
        const double h = std::clamp(bars_[std::size_t(i)] * double(VoiceNoteWaveMetrics::height),
                                    VoiceNoteWaveMetrics::minBar, double(VoiceNoteWaveMetrics::height));
        const QRectF bar(left + i * (barWidth_ + VoiceNoteWaveMetrics::barGap),
                         (VoiceNoteWaveMetrics::height - h) / 2, barWidth_, h);
        QPainterPath path;
        path.addRoundedRect(bar, radius_, radius_);
        p.fillPath(path, i < playedBars ? played : rest);
    }
}

double VoiceNoteWave::fractionAt(int x) const {
    const int w = sizeHint().width();
    if (w <= 0) return 0;
    return std::clamp(double(x) / double(w), 0.0, 1.0);
}

void VoiceNoteWave::mousePressEvent(QMouseEvent* event) {
    if (!onSeek_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    onSeek_(fractionAt(int(event->position().x())));
    event->accept();
}

void VoiceNoteWave::mouseMoveEvent(QMouseEvent* event) {
    if (!onSeek_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    onSeek_(fractionAt(int(event->position().x())));
    event->accept();
}

// ---- ending a take

void discardVoiceRecording(state::ProviderContainer& container) {
    releasePreview(container);
    container.read(voiceNotesControllerProvider.notifier()).discard();
}

void sendVoiceRecording(state::ProviderContainer& container) {
    releasePreview(container);
    container.read(voiceNotesControllerProvider.notifier()).send();
}

// ---- take previews

void toggleTakePreview(state::ProviderContainer& container) {
    if (const auto track = takePreviewTrack(container.read(voiceNotesControllerProvider)))
        container.read(voiceNotePlayerProvider.notifier()).toggle(*track);
}

void showTakePreview(state::ProviderContainer& container, ui::ChromeButton* play, ui::AppIcon* playIcon,
                     VoiceNoteWave* wave, ui::TextBox* time, bool lengthAloneWhenIdle) {
    const VoiceRecordState& s = container.read(voiceNotesControllerProvider);
    const VoiceNotePlayerState& player = container.read(voiceNotePlayerProvider);
    const auto track = takePreviewTrack(s);
    const bool ours = track && player.trackId == track->id;
    const bool playing = ours && player.playing;
    const ms length = s.duration.value_or(ms(0));
    const ms position = ours ? player.position : ms(0);
    play->setEnabled(track.has_value());
    playIcon->setIcon(playing ? ui::AppIconName::pauseFill : ui::AppIconName::playFill);
    const QString label =
        voiceTr(play, playing ? i18n::trKey("voiceMsg.pause") : i18n::trKey("voiceMsg.play"));
    play->setTooltip(label);
    play->setAccessibleName(label);
    std::optional<std::vector<std::int64_t>> envelope;
    if (s.envelope) envelope = std::vector<std::int64_t>(s.envelope->begin(), s.envelope->end());
    wave->setBars(barsOf(envelope));
    wave->setProgress(length.count() > 0 ? double(position.count()) / double(length.count()) : 0.0);
    if (track) {
        auto* graph = &container;
        wave->setOnSeek([graph, track = *track](double f) {
            graph->read(voiceNotePlayerProvider.notifier()).seekFraction(track, f);
        });
    } else {
        wave->setOnSeek(nullptr);
    }
    time->setText(ours || !lengthAloneWhenIdle
                      ? formatVoiceDuration(position) + QStringLiteral(" / ") + formatVoiceDuration(length)
                      : formatVoiceDuration(length));
}

// ---- record row

VoiceRecordRow::VoiceRecordRow(QWidget* parent, int height) : Screen(parent), height_(height) {
    setObjectName(QStringLiteral("voice-rec-row"));
    setFixedHeight(height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(VoiceRecordMetrics::side, 0, VoiceRecordMetrics::side, 0);
    row->setSpacing(VoiceRecordMetrics::spacing);
    dot_ = new RecDot(this);
    dot_->setObjectName(QStringLiteral("voice-rec-dot"));
    pulse_ = new ui::MrecPulse(dot_, std::chrono::milliseconds(1200));
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    timer_ = new ui::TextBox({}, ui::TextStyle::of(VoiceRecordMetrics::timerText).lines(1).figures());
    timer_->setObjectName(QStringLiteral("voice-rec-timer"));
    // Room for "59:59" so the running time is never cut.
    timer_->setMinimumWidth(QFontMetrics(ui::fontFor(ui::TextStyle::of(VoiceRecordMetrics::timerText)))
                                .horizontalAdvance(QStringLiteral("00:00")));
    row->addWidget(timer_, 0, Qt::AlignVCenter);
    hint_ = new ui::TextBox({}, ui::TextStyle::of(VoiceRecordMetrics::hintText).lines(1).ink(ui::Ink::n300));
    hint_->setObjectName(QStringLiteral("voice-rec-hint"));
    row->addWidget(hint_, 1, Qt::AlignVCenter);
    // The live strip: 2 px bars 2 apart, the newest at the right edge.
    wave_ = new VoiceNoteWave(this, VoiceRecordMetrics::liveBar, VoiceRecordMetrics::liveBarRadius);
    wave_->setObjectName(QStringLiteral("voice-rec-wave"));
    wave_->setAlignRight(true);
    row->addWidget(wave_, 1, Qt::AlignVCenter);
    stop_ = new ui::ChromeButton(this);
    stop_->setObjectName(QStringLiteral("voice-rec-stop"));
    stop_->setCircle(true);
    const int stopSize = VoiceRecordMetrics::stop - (VoiceRecordMetrics::height - height);
    stop_->setFixedSize(stopSize, stopSize);
    stop_->setTooltip(voiceTr(this, i18n::trKey("diag.recordStop")));
    stop_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.danger; });
    auto* square = new ui::AppIcon(ui::AppIconName::stopFill, VoiceRecordMetrics::stopIcon);
    square->setFixedSize(VoiceRecordMetrics::stopIcon, VoiceRecordMetrics::stopIcon);
    square->setInk(ui::Ink::onDanger);
    stop_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    stop_->contentLayout()->addWidget(square, 0, Qt::AlignCenter);
    stop_->setOnTap([this] { container().read(voiceNotesControllerProvider.notifier()).stop(); });
    row->addWidget(stop_, 0, Qt::AlignVCenter);
    watch(voiceNotesControllerProvider);
    refresh();
}

void VoiceRecordRow::refresh() {
    const VoiceRecordState& s = read(voiceNotesControllerProvider);
    const bool waiting = s.kind == voice_notes::RecordKind::video && !s.live;
    const bool locked = s.phase == voice_notes::VoiceRecordPhase::locked;
    static_cast<RecDot*>(dot_)->muted = waiting;
    // The dot pulses while the take records; it stays still while a video note waits for its camera.
    pulse_->setActive(!waiting && (s.phase == voice_notes::VoiceRecordPhase::holding || locked));
    dot_->update();
    timer_->setText(formatVoiceDuration(s.elapsed));
    timer_->setStyle(timer_->style().ink(waiting       ? ui::Ink::n400
                                         : s.nearLimit ? ui::Ink::danger
                                                       : ui::Ink::text));
    hint_->setText(voiceTr(this, i18n::trKey("voiceMsg.releaseToCancel")));
    hint_->setVisible(s.away);
    wave_->setVisible(!s.away && !waiting);
    wave_->setBars(liveBars(s.bars, std::max(0, wave_->width() / VoiceRecordMetrics::liveBarStep)));
    wave_->setProgress(1.0);
    stop_->setVisible(locked);
    stop_->setEnabled(!waiting);
    layout()->setContentsMargins(VoiceRecordMetrics::side, 0,
                                 locked ? VoiceRecordMetrics::lockedRight : VoiceRecordMetrics::side, 0);
}

void VoiceRecordRow::paintEvent(QPaintEvent*) {
    paintRecordCapsule(this);
}

// ---- take preview

VoiceRecordPreview::VoiceRecordPreview(QWidget* parent, int height) : Screen(parent) {
    setObjectName(QStringLiteral("voice-rec-preview"));
    setFixedHeight(height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(VoiceRecordMetrics::previewLeft, 0, VoiceRecordMetrics::side, 0);
    row->setSpacing(VoiceRecordMetrics::spacing);
    play_ = new ui::ChromeButton(this);
    play_->setObjectName(QStringLiteral("voice-rec-play"));
    play_->setCircle(true);
    play_->setFixedSize(VoiceRecordMetrics::play, VoiceRecordMetrics::play);
    play_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.accent; });
    playIcon_ = new ui::AppIcon(ui::AppIconName::playFill, VoiceRecordMetrics::playIcon);
    playIcon_->setFixedSize(VoiceRecordMetrics::playIcon, VoiceRecordMetrics::playIcon);
    playIcon_->setInk(ui::Ink::bg);
    play_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    play_->contentLayout()->addWidget(playIcon_, 0, Qt::AlignCenter);
    play_->setOnTap([this] { toggleTakePreview(container()); });
    row->addWidget(play_, 0, Qt::AlignVCenter);
    wave_ = new VoiceNoteWave(this, VoiceRecordMetrics::previewBar, VoiceRecordMetrics::previewBarRadius);
    row->addWidget(wave_, 1, Qt::AlignVCenter);
    time_ = new ui::TextBox(
        {}, ui::TextStyle::of(VoiceRecordMetrics::previewText).lines(1).figures().ink(ui::Ink::n200));
    time_->setObjectName(QStringLiteral("voice-rec-time"));
    row->addWidget(time_, 0, Qt::AlignVCenter);
    video_ =
        new ui::TextBox({}, ui::TextStyle::of(VoiceRecordMetrics::previewText).lines(1).ink(ui::Ink::n200));
    video_->setObjectName(QStringLiteral("video-rec-plate"));
    row->addWidget(video_, 1, Qt::AlignVCenter);
    watch(voiceNotesControllerProvider);
    watch(voiceNotePlayerProvider);
    refresh();
}

void VoiceRecordPreview::refresh() {
    const VoiceRecordState& s = read(voiceNotesControllerProvider);
    const ms length = s.duration.value_or(ms(0));
    const bool video = s.kind == voice_notes::RecordKind::video;
    play_->setVisible(!video);
    wave_->setVisible(!video);
    time_->setVisible(!video);
    video_->setVisible(video);
    if (video) {
        video_->setText(voiceTr(this, i18n::trKey("videoMsg.name")) + QStringLiteral(" · ") +
                        formatVoiceDuration(length));
        return;
    }
    showTakePreview(container(), play_, playIcon_, wave_, time_, false);
}

void VoiceRecordPreview::paintEvent(QPaintEvent*) {
    paintRecordCapsule(this);
}

// ---- trash and send

ui::ChromeButton* makeVoiceRecordTrash(QWidget* parent, int size) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(QStringLiteral("voice-rec-trash"));
    b->setCircle(true);
    b->setFixedSize(size, size);
    b->setTooltip(voiceTr(parent, i18n::trKey("chat.action.delete")));
    b->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> {
        QColor c = t.danger;
        c.setAlphaF(0.14);
        return c;
    });
    auto* icon = new ui::AppIcon(ui::AppIconName::trash, VoiceRecordMetrics::actionIcon);
    icon->setFixedSize(VoiceRecordMetrics::actionIcon, VoiceRecordMetrics::actionIcon);
    icon->setInk(ui::Ink::danger);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
    b->setOnTap([b] {
        if (auto* c = ui::envOf(b).container()) discardVoiceRecording(*c);
    });
    return b;
}

ui::ChromeButton* makeVoiceRecordSend(QWidget* parent, int size) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(QStringLiteral("voice-rec-send"));
    b->setCircle(true);
    b->setFixedSize(size, size);
    b->setTooltip(voiceTr(parent, i18n::trKey("message.send")));
    b->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.accent; });
    auto* icon = new ui::AppIcon(ui::AppIconName::paperPlaneRightFill, VoiceRecordMetrics::actionIcon);
    icon->setFixedSize(VoiceRecordMetrics::actionIcon, VoiceRecordMetrics::actionIcon);
    icon->setInk(ui::Ink::bg);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
    b->setOnTap([b] {
        if (auto* c = ui::envOf(b).container()) sendVoiceRecording(*c);
    });
    return b;
}

// ---- the lock badge

DesktopRecordLock::DesktopRecordLock(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voice-rec-lock"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(VoiceRecordMetrics::lockWidth, VoiceRecordMetrics::lockHeight);
}

void DesktopRecordLock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF pill =
        QRectF(rect()).adjusted(VoiceRecordMetrics::lockInset, VoiceRecordMetrics::lockInset,
                                -VoiceRecordMetrics::lockInset, -VoiceRecordMetrics::lockInset);
    // A soft shadow under the pill.
    for (int i = 3; i >= 1; --i) {
        QColor shade(0, 0, 0, 14 * (4 - i));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(pill.adjusted(-i * 0.5, -i * 0.5 + 1, i * 0.5, i * 0.5 + 1),
                          VoiceRecordMetrics::lockShadowRadius, VoiceRecordMetrics::lockShadowRadius);
    }
    p.setPen(QPen(t.divider, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(pill, pill.width() / 2, pill.width() / 2);
    ui::paintAppIcon(p,
                     QRectF((width() - VoiceRecordMetrics::lockIcon) / 2.0, VoiceRecordMetrics::lockTop,
                            VoiceRecordMetrics::lockIcon, VoiceRecordMetrics::lockIcon),
                     ui::AppIconName::lockSimple, VoiceRecordMetrics::lockIcon, t.text);
    ui::paintAppIcon(
        p,
        QRectF((width() - VoiceRecordMetrics::lockCaret) / 2.0,
               VoiceRecordMetrics::lockTop + VoiceRecordMetrics::lockIcon + VoiceRecordMetrics::lockCaretGap,
               VoiceRecordMetrics::lockCaret, VoiceRecordMetrics::lockCaret),
        ui::AppIconName::caretUp, VoiceRecordMetrics::lockCaret, t.step(400));
}

// ---- the bubble

namespace {

constexpr int kBubbleWidth = VoiceNoteBubbleMetrics::width;
constexpr int kBubbleHeight = VoiceNoteBubbleMetrics::height;

// A small dot of the accent colour: the note is not heard yet.
class UnheardDot : public QWidget {
public:
    explicit UnheardDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(VoiceNoteBubbleMetrics::unheardDot, VoiceNoteBubbleMetrics::unheardDot);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).accent);
        p.drawEllipse(rect());
    }
};

class VoiceNoteBubble : public ui::Screen {
public:
    explicit VoiceNoteBubble(QWidget* parent) : Screen(parent) {
        setFixedSize(kBubbleWidth, kBubbleHeight);
        // The body carries the bubble's key; this outer widget, the play button's and the dot's holders carry
        // the extra keys of the latest voice note of the conversation.
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        body_ = new QWidget(this);
        outer->addWidget(body_);
        auto* row = new QHBoxLayout(body_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(VoiceNoteBubbleMetrics::spacing);
        playHolder_ = new QWidget(body_);
        auto* playBox = new QHBoxLayout(playHolder_);
        playBox->setContentsMargins(0, 0, 0, 0);
        play_ = new ui::ChromeButton(playHolder_);
        playBox->addWidget(play_, 0, Qt::AlignCenter);
        // The upload of the user's own note still being sent: a ring around the play button.
        ring_ = new ui::UploadRing(playHolder_, VoiceNoteBubbleMetrics::ringWidth);
        ring_->setObjectName(QStringLiteral("voice-note-upload-ring"));
        play_->setCircle(true);
        play_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.accent; });
        playIcon_ = new ui::AppIcon(ui::AppIconName::playFill, VoiceNoteBubbleMetrics::playIcon);
        playIcon_->setFixedSize(VoiceNoteBubbleMetrics::playIcon, VoiceNoteBubbleMetrics::playIcon);
        playIcon_->setInk(ui::Ink::bg);
        play_->contentLayout()->setContentsMargins(0, 0, 0, 0);
        play_->contentLayout()->addWidget(playIcon_, 0, Qt::AlignCenter);
        play_->setOnTap([this] {
            if (auto t = track()) container().read(voiceNotePlayerProvider.notifier()).toggle(*t);
        });
        row->addWidget(playHolder_, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, VoiceNoteBubbleMetrics::columnTop, 0, 0);
        column->setSpacing(VoiceNoteBubbleMetrics::columnSpacing);
        wave_ = new VoiceNoteWave(body_, VoiceNoteBubbleMetrics::bar, VoiceNoteBubbleMetrics::barRadius);
        column->addWidget(wave_);
        auto* line = new QHBoxLayout;
        line->setSpacing(VoiceNoteBubbleMetrics::lineSpacing);
        time_ = new ui::TextBox(
            {}, ui::TextStyle::of(VoiceNoteBubbleMetrics::timeText).lines(1).figures().ink(ui::Ink::n300));
        line->addWidget(time_, 0, Qt::AlignVCenter);
        dotHolder_ = new QWidget(body_);
        auto* dotBox = new QHBoxLayout(dotHolder_);
        dotBox->setContentsMargins(0, 0, 0, 0);
        dot_ = new UnheardDot(dotHolder_);
        dotBox->addWidget(dot_);
        line->addWidget(dotHolder_, 0, Qt::AlignVCenter);
        speed_ = new ui::ChromeButton(body_);
        speed_->setRadius(VoiceNoteBubbleMetrics::speedRadius);
        speed_->setFixedSize(VoiceNoteBubbleMetrics::speedWidth, VoiceNoteBubbleMetrics::speedHeight);
        speed_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.step(700); });
        speedText_ = new ui::TextBox(
            {}, ui::TextStyle::of(VoiceNoteBubbleMetrics::speedText, VoiceNoteBubbleMetrics::speedWeight)
                    .lines(1)
                    .ink(ui::Ink::n200));
        speed_->contentLayout()->setContentsMargins(VoiceNoteBubbleMetrics::speedInset, 0,
                                                    VoiceNoteBubbleMetrics::speedInset, 0);
        speed_->contentLayout()->addWidget(speedText_, 0, Qt::AlignCenter);
        speed_->setOnTap([this] { container().read(voiceNotePlayerProvider.notifier()).cycleSpeed(); });
        line->addWidget(speed_, 0, Qt::AlignVCenter);
        line->addStretch(1);
        column->addLayout(line);
        row->addLayout(column, 1);
        watch(voiceNotePlayerProvider);
        watch(state::select(preferences::settingsControllerProvider,
                            [](const preferences::SettingsState& s) { return s.voiceNoteSpeed; }));
        watch(conversations::messagesControllerProvider);
        watch(latestVoiceNoteIdProvider);
    }

    ~VoiceNoteBubble() override { progressWatch_.close(); }

    void bindSpec(const chat::RowBlockSpec& spec) {
        spec_ = spec;
        const QString id = spec.messageId;
        body_->setObjectName(QStringLiteral("voice-note:") + id);
        play_->setObjectName(QStringLiteral("voice-note-play:") + id);
        dot_->setObjectName(QStringLiteral("voice-note-unheard:") + id);
        time_->setObjectName(QStringLiteral("voice-note-length:") + id);
        wave_->setObjectName(QStringLiteral("voice-note-wave:") + id);
        speed_->setObjectName(QStringLiteral("voice-note-speed:") + id);
        refresh();
    }

protected:
    void refresh() override {
        if (!spec_.attachment) return;
        const auto& a = *spec_.attachment;
        const conversations::UiMessage* message = find();
        const QString self = selfId();
        const bool mine = message && !self.isEmpty() && message->authorId == self;
        const int size = mine ? VoiceNoteBubbleMetrics::ownPlay : VoiceNoteBubbleMetrics::play;
        play_->setFixedSize(size, size);
        playHolder_->setFixedSize(size + VoiceNoteBubbleMetrics::ringRoom,
                                  size + VoiceNoteBubbleMetrics::ringRoom);
        ring_->setGeometry(0, 0, size + VoiceNoteBubbleMetrics::ringRoom,
                           size + VoiceNoteBubbleMetrics::ringRoom);
        ring_->setProgress(uploadProgress());
        const auto t = track();
        const VoiceNotePlayerState& player = read(voiceNotePlayerProvider);
        const bool current = t && player.trackId == t->id;
        const bool playing = current && player.playing;
        const ms length =
            current && player.duration.count() > 0 ? player.duration : ms(a.durationMs.value_or(0));
        const ms position = current ? player.position : ms(0);
        playIcon_->setIcon(playing ? ui::AppIconName::pauseFill : ui::AppIconName::playFill);
        play_->setTooltip(
            voiceTr(this, playing ? i18n::trKey("voiceMsg.pause") : i18n::trKey("voiceMsg.play")));
        std::optional<std::vector<std::int64_t>> envelope;
        if (const auto levels = contracts::decodeVoiceWaveform(a.waveform))
            envelope = std::vector<std::int64_t>(levels->begin(), levels->end());
        wave_->setBars(barsOf(envelope));
        wave_->setProgress(length.count() > 0 ? double(position.count()) / double(length.count()) : 0.0);
        if (t) {
            wave_->setOnSeek([this](double f) {
                if (auto now = track())
                    container().read(voiceNotePlayerProvider.notifier()).seekFraction(*now, f);
            });
        } else {
            wave_->setOnSeek(nullptr);
        }
        // A note that could not be opened says so where its time stands, until a tap tries it again. A note
        // whose address is refused (a received local file, another scheme: no track) says so from the start,
        // and its button plays nothing.
        const bool refused = !t && !a.url.isEmpty();
        const bool failed = refused || (current && player.failed);
        play_->setEnabled(!refused);
        time_->setStyle(ui::TextStyle::of(VoiceNoteBubbleMetrics::timeText)
                            .lines(1)
                            .figures()
                            .ink(failed ? ui::Ink::danger : ui::Ink::n300));
        time_->setText(failed    ? voiceTr(this, i18n::trKey("media.viewer.failed"))
                       : current ? formatVoiceDuration(position) + QStringLiteral(" / ") +
                                       formatVoiceDuration(length)
                                 : formatVoiceDuration(length));
        const bool unheard = message && !mine && !message->listened().value_or(false);
        dotHolder_->setVisible(unheard);
        const bool latest = read(latestVoiceNoteIdProvider) == std::optional<QString>(spec_.messageId);
        setObjectName(latest ? QStringLiteral("voice-note-latest") : QString());
        playHolder_->setObjectName(latest ? QStringLiteral("voice-note-play-latest") : QString());
        dotHolder_->setObjectName(latest ? QStringLiteral("voice-note-unheard-latest") : QString());
        speed_->setVisible(playing);
        if (playing) {
            const auto& tr = read(i18n::translatorProvider);
            speedText_->setText(voiceNoteSpeedLabel(
                tr.language(), read(preferences::settingsControllerProvider).voiceNoteSpeed));
        }
    }

private:
    // The upload's fraction of the user's own note being sent; none otherwise or while unknown.
    std::optional<double> uploadProgress() {
        if (spec_.uploadKey != progressKey_) {
            progressKey_ = spec_.uploadKey;
            progressWatch_.close();
            progressWatch_ = {};
            if (progressKey_)
                progressWatch_ = container().listen(
                    conversations::voiceUploadProgressProvider(*progressKey_),
                    [this](const auto*, const auto&) { markDirty(); }, false);
        }
        if (!progressKey_) return std::nullopt;
        return read(conversations::voiceUploadProgressProvider(*progressKey_));
    }
    const conversations::UiMessage* find() const {
        auto& c = read(conversations::messagesControllerProvider.notifier());
        if (const auto* m = c.channelBucket().find(spec_.messageId)) return m;
        return c.dmBucket().find(spec_.messageId);
    }
    QString selfId() const {
        const auto& auth = read(accounts::authControllerProvider);
        return auth.user ? auth.user->id : QString();
    }
    std::optional<contracts::VoiceNoteTrack> track() const {
        if (!spec_.attachment) return std::nullopt;
        const conversations::UiMessage* m = find();
        std::shared_ptr<const conversations::UiMessage> message;
        if (m) message = std::make_shared<const conversations::UiMessage>(*m);
        // The user's own pending note (not yet in the buckets, or in them and not yet sent) plays from its
        // local file; a delivered one, even the user's own, only from its address. A row outside the buckets
        // is pending only while it carries its outbox item's key.
        const bool own = m && m->authorId == selfId();
        const bool ownPending =
            m ? own && m->sendState != conversations::MessageSendState::sent : spec_.mine && spec_.uploadKey;
        return contracts::VoiceNoteTrack::of(message, *spec_.attachment, spec_.messageId, spec_.mine || own,
                                             ownPending);
    }

    chat::RowBlockSpec spec_;
    std::optional<QString> progressKey_;
    state::ProviderSubscription progressWatch_;
    ui::UploadRing* ring_;
    QWidget* body_;
    QWidget* playHolder_;
    QWidget* dotHolder_;
    ui::ChromeButton* play_;
    ui::AppIcon* playIcon_;
    VoiceNoteWave* wave_;
    ui::TextBox* time_;
    UnheardDot* dot_;
    ui::ChromeButton* speed_;
    ui::TextBox* speedText_;
};

class VoiceNoteBlock final : public ui::RowBlock {
public:
    explicit VoiceNoteBlock(chat::RowBlockSpec spec) : spec_(std::move(spec)) {}
    QSize sizeFor(int) const override { return {kBubbleWidth, kBubbleHeight}; }
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens.accent);
        painter.drawEllipse(QRectF(rect.left(), rect.top() + VoiceNoteBubbleMetrics::staticPlayTop,
                                   VoiceNoteBubbleMetrics::play, VoiceNoteBubbleMetrics::play));
        painter.restore();
    }
    QString liveKind() const override { return QStringLiteral("voice-note"); }
    QWidget* createLive(QWidget* parent) const override { return new VoiceNoteBubble(parent); }
    void bindLive(QWidget* widget) const override {
        if (auto* b = dynamic_cast<VoiceNoteBubble*>(widget)) b->bindSpec(spec_);
    }

private:
    chat::RowBlockSpec spec_;
};

}  // namespace

// Tells the account's video notes what the voice notes do: the player starting to play, a video note
// being recorded; and lets a note that starts to sound pause the player.
namespace {
const state::Provider<bool> videoNoteSoundRelayProvider("videoNoteSoundRelayProvider", [](state::Ref& ref) {
    const std::shared_ptr<chat::NoteSounds> sounds = ref.read(chat::noteSoundsProvider);
    if (!sounds) return false;
    state::ProviderContainer* container = &ref.container();
    const state::AliveToken alive = ref.aliveToken();
    sounds->pauseVoiceNotes = [container, alive] {
        if (alive) container->read(voiceNotePlayerProvider.notifier()).pause();
    };
    ref.listen(voiceNotePlayerProvider,
               [sounds](const VoiceNotePlayerState* before, const VoiceNotePlayerState& now) {
                   if (now.playing && !(before && before->playing && before->trackId == now.trackId))
                       sounds->voiceNoteStarted();
               });
    ref.listen(
        voiceNotesControllerProvider,
        [sounds](const contracts::VoiceRecordState*, const contracts::VoiceRecordState& now) {
            sounds->setRecordingVideoNote(now.phase != voice_notes::VoiceRecordPhase::idle &&
                                          now.kind == voice_notes::RecordKind::video);
        },
        true);
    ref.onDispose([sounds] { sounds->pauseVoiceNotes = {}; });
    return true;
});
}  // namespace

void installVoiceNoteViews(state::ProviderContainer* container, state::AliveToken alive) {
    if (container && alive) container->read(videoNoteSoundRelayProvider);
    chat::rowBlockMakers.set(
        chat::PlaceholderBlock::Kind::voiceNote,
        [container, alive](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
            if (!container || !alive || !spec.attachment) return nullptr;
            return std::make_shared<VoiceNoteBlock>(spec);
        });
}

}  // namespace talemo::chat
