#pragma once

// The views of voice notes: the bar waveform, the composer's record row, take preview, trash and send
// buttons (shown in place of the composer's field and buttons while a take exists), and the note bubble of
// message rows with its row-block maker.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/alive_token.h"
#include "features/chat/voice_notes/voice_notes_metrics.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class ChromeButton;
class TextBox;
class AppIcon;
class MrecPulse;
}  // namespace talemo::ui

namespace talemo::chat {

// Bars 0..1 drawn as rounded rectangles (22 high, 2 apart); the first round(progress × n) in the played
// colour. With a seek callback a press or drag gives the fraction of the drawing's width.
class VoiceNoteWave : public QWidget {
public:
    explicit VoiceNoteWave(QWidget* parent = nullptr, int barWidth = 3, double radius = 2);
    void setBars(std::vector<double> bars);
    void setProgress(double progress);
    void setColors(std::optional<QColor> played, std::optional<QColor> rest);
    void setOnSeek(std::function<void(double)> onSeek);
    // Draws the bars at the right end of the box (the newest level of a live strip sits at the right edge).
    void setAlignRight(bool right);
    const std::vector<double>& bars() const { return bars_; }
    double progress() const { return progress_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    double fractionAt(int x) const;
    std::vector<double> bars_;
    double progress_ = 0;
    int barWidth_;
    double radius_;
    bool alignRight_ = false;
    std::optional<QColor> played_, rest_;
    std::function<void(double)> onSeek_;
};

// Ends a take from the record controls: the preview is released from the note player first.
void discardVoiceRecording(state::ProviderContainer& container);
void sendVoiceRecording(state::ProviderContainer& container);

// A tap on the play button of a take's preview: plays or pauses the preview track ("preview:" followed by
// the take's file); nothing while the take has no file.
void toggleTakePreview(state::ProviderContainer& container);
// Shows the take's playback in a preview: the play or pause icon and label (disabled without a file), the
// bars of its envelope with the played share and seeking, and the time: position " / " length, or the
// length alone while the player holds another track when `lengthAloneWhenIdle`.
void showTakePreview(state::ProviderContainer& container, ui::ChromeButton* play, ui::AppIcon* playIcon,
                     VoiceNoteWave* wave, ui::TextBox* time, bool lengthAloneWhenIdle);

// The record row ("voice-rec-row"): dot, timer, live strip or the release-to-cancel hint, and the stop
// button while locked.
class VoiceRecordRow : public ui::Screen {
public:
    explicit VoiceRecordRow(QWidget* parent, int height = VoiceRecordMetrics::height);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    int height_;
    QWidget* dot_;
    ui::MrecPulse* pulse_;
    ui::TextBox* timer_;
    ui::TextBox* hint_;
    VoiceNoteWave* wave_;
    ui::ChromeButton* stop_;
};

// The preview plate of a finished take ("voice-rec-preview" with "voice-rec-play"; "video-rec-plate").
class VoiceRecordPreview : public ui::Screen {
public:
    explicit VoiceRecordPreview(QWidget* parent, int height = VoiceRecordMetrics::height);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    ui::ChromeButton* play_;
    ui::AppIcon* playIcon_;
    VoiceNoteWave* wave_;
    ui::TextBox* time_;
    ui::TextBox* video_;
};

// The trash ("voice-rec-trash") and send ("voice-rec-send") buttons of a locked or previewed take.
ui::ChromeButton* makeVoiceRecordTrash(QWidget* parent, int size = VoiceRecordMetrics::height);
ui::ChromeButton* makeVoiceRecordSend(QWidget* parent, int size = VoiceRecordMetrics::height);

// The lock badge over the record button while a hold can be locked ("voice-rec-lock"): a 44 × 78 pill with a
// lock over a caret pointing up; it takes no presses.
class DesktopRecordLock : public QWidget {
public:
    explicit DesktopRecordLock(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Installs the voice-note bubble as the view of voice-note blocks of message rows for the account of
// `container`, until `alive` ends.
void installVoiceNoteViews(state::ProviderContainer* container, state::AliveToken alive);

}  // namespace talemo::chat
