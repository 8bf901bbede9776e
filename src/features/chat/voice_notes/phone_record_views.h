#pragma once

// The phone layout's pieces of voice and video notes: the record row and preview rows shown in the dock in
// place of the input while a take exists, the round record button and its lock badge, the discard sheet,
// the notices shown in a chat when the microphone or the camera was refused, and the video note stage above
// the dock.

#include <QCoroTask>
#include <QPointF>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class TextBox;
class AppIcon;
class ChromeButton;
class MrecPulse;
}  // namespace talemo::ui

namespace talemo::chat {

class VoiceNoteWave;
class VideoNoteStageMedia;

// The drag of a dock press with each axis clamped to −80..0.
QPointF clampRecordDrag(QPointF offset);

struct PhoneRecordMetrics {
    // The dock's transitions: 200 ms, none under reduced motion.
    static std::chrono::milliseconds transitionOf(const QWidget* context);
};

// The newest bars of a take: the last `count` when given, else as many as fit in `width` (4 px a bar).
std::vector<double> growingBars(const std::vector<double>& bars, std::optional<int> count, int width);

// The record row of the dock ("voice-rec-row"): pulsing dot, timer, then the growing strip and the slide
// hint while held, the strip (voice) and the stop button while locked.
class PhoneRecordRow : public ui::Screen {
public:
    PhoneRecordRow(QWidget* parent, int bottomInset);
    // The dock press's drag; the hint follows half of it and fades out towards the cancel point.
    void setDrag(QPointF drag);
    QPointF drag() const { return drag_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    int inset_;
    QPointF drag_;
    QWidget* dot_;
    ui::TextBox* timer_;
    VoiceNoteWave* wave_;
    QWidget* hint_;
    ui::TextBox* hintText_;
    QWidget* stop_;
};

// The preview row of a voice take ("voice-rec-preview"): trash, a capsule with play, waveform and time, send.
class PhoneRecordPreview : public ui::Screen {
public:
    PhoneRecordPreview(QWidget* parent, int bottomInset);

protected:
    void refresh() override;

private:
    ui::ChromeButton* play_;
    ui::AppIcon* playIcon_;
    VoiceNoteWave* wave_;
    ui::TextBox* time_;
};

// The preview row of a video take: delete, a plate with the note's name and length, send.
class PhoneVideoNotePreviewRow : public ui::Screen {
public:
    PhoneVideoNotePreviewRow(QWidget* parent, int bottomInset);

protected:
    void refresh() override;

private:
    ui::TextBox* plate_;
};

// The dock's 64 px record button: while locked a send button ("voice-rec-send"), else a pulsing microphone
// or video camera.
class PhoneRecordCircle : public QWidget {
public:
    PhoneRecordCircle(QWidget* parent, bool locked, bool video, std::function<void()> onSend);
    void set(bool locked, bool video);
    bool locked() const { return locked_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    bool locked_, video_;
    std::function<void()> onSend_;
    ui::MrecPulse* pulse_;
};

// The lock badge above the circle while a take is held ("voice-rec-lock").
class PhoneRecordLock : public QWidget {
public:
    explicit PhoneRecordLock(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Asks whether to delete the running take ("voice-rec-discard-sheet"); true only when the user chose to.
QCoro::Task<bool> showVoiceDiscardSheet(QWidget* context);

// The notices of a phone chat whose microphone ("voice-rec-nomic") or camera ("video-rec-nocamera") was
// refused; the button opens the application's settings.
QWidget* makeVoiceNoteNoMicRow(QWidget* parent, std::function<void()> openSettings);
QWidget* makeVideoNoteNoCameraRow(QWidget* parent, std::function<void()> openSettings);

// The phone stage of a video note ("video-rec-stage") above the dock: the 280 px circle in its ring and
// the camera switch button.
class VideoNoteRecordStage : public ui::Screen {
public:
    VideoNoteRecordStage(QWidget* parent, QString conversationId, int topHint);
    ~VideoNoteRecordStage() override;
    double progress() const { return progress_; }
    bool previewMode() const { return preview_; }
    bool playing() const;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    friend class PhoneStageCircle;
    friend class PhoneStageRing;
    void relayout();
    void switchCamera();

    QString conversationId_;
    int topHint_;
    QWidget* ring_;
    QWidget* circle_;
    QWidget* play_;
    ui::ChromeButton* switch_;
    VideoNoteStageMedia* media_ = nullptr;
    bool preview_ = false;
    double progress_ = 0;
};

}  // namespace talemo::chat
