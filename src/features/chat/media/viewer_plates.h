#pragma once

// The small views the phone viewer shows over a page while it loads or after it failed, in fixed light on
// dark colours: the load ring (progress or a turning quarter arc, a cancel "x", an optional size caption),
// the failure plate (a retry disc, the message and a Retry button) and the blurred poster. The pages of
// the phone pager take no mouse events themselves, so a plate answers taps through `tapAt` in its own
// coordinates.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace talemo::ui {
class Tween;
}

namespace talemo::chat {

inline const QColor kPlateInk{0xF2, 0xF3, 0xF5};
inline const QColor kPlateInkSoft{0xF2, 0xF3, 0xF5, 184};
inline const QColor kPlatePlaque{0x0B, 0x0C, 0x0E, 184};

// A byte count in mebibytes: whole above 10, else one decimal (a comma in Russian).
QString megabytesOf(qint64 bytes, const QString& language);

// `image` blurred as by a Gaussian of `sigma` pixels across and down (a downscaled three-pass box blur).
QImage blurredImage(const QImage& image, double sigma);

class ViewerLoadRing : public QWidget {
public:
    explicit ViewerLoadRing(QWidget* parent, QString key = QStringLiteral("phone-media-load-cancel"));
    ~ViewerLoadRing() override;
    // Progress 0..1, or none: a quarter arc goes round once per 1100 ms (stands still at the top under
    // reduced motion).
    void setProgress(std::optional<double> progress);
    void setCaption(const QString& caption);
    void setCancelLabel(const QString& label);
    std::function<void()> onCancel;
    std::optional<double> progress() const { return progress_; }
    bool turning() const;
    // Runs the cancel when `at` (own coordinates) is on the 48 × 48 target.
    bool tapAt(QPoint at);
    QRect target() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncTurn();
    std::optional<double> progress_;
    QString caption_;
    double turn_ = 0;
    std::unique_ptr<ui::Tween> turner_;
    class QWidget* captionBox_ = nullptr;
};

class ViewerLoadFailed : public QWidget {
public:
    explicit ViewerLoadFailed(QWidget* parent);
    void setTexts(const QString& message, const QString& retry);
    std::function<void()> onRetry;
    bool tapAt(QPoint at);
    QRect retryRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString message_, retry_;
    QWidget* messageBox_ = nullptr;
    QWidget* retryBox_ = nullptr;
};

// Paints the poster blurred (sigma 14) at `opacity`, clipped to `box`; nothing without a poster.
void paintBlurredPreview(QPainter& painter, const QRectF& box, const QImage& blurred, double opacity);

}  // namespace talemo::chat
