#pragma once

// The avatar crop modal: the picked image in a 280 × 280 stage, scaled to cover it, zoomed 1× to 4× and
// dragged; on confirmation the square under the stage, in the image's pixels, goes to the caller's crop
// action, which the modal awaits before it closes (a failure stays in the modal for another try).

#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "core/i18n/translator.h"

class QSlider;

namespace talemo::ui {
class AppButton;
class Layer;
}  // namespace talemo::ui

namespace talemo::servers::dialogs {

class ErrorLine;

using CropAction = std::function<QCoro::Task<>(contracts::AvatarCrop crop)>;

// What the stage shows for an image of `size` at `zoom` with the stored (unclamped) drag.
struct CropMetrics {
    double scale = 1;
    QSizeF shown;
    QPointF offset;  // clamped to the room the picture has
};
CropMetrics cropMetrics(QSize image, QPointF offset, double zoom);

// The error text of a failed crop action or avatar upload: the link failure, a gateway refusal's message, an
// upload refusal's key, else the failure's own text (`ownText`) or "upload failed".
QString cropFailureText(const i18n::Translator& tr, const std::exception_ptr& failure, bool ownText = true);

class AvatarCropModal : public QWidget {
public:
    AvatarCropModal(ui::Layer& modal, i18n::Translator tr, QString file, QString title, CropAction action,
                    QWidget* parent = nullptr);
    ~AvatarCropModal() override;

    bool decoded() const { return !image_.isNull(); }
    double zoom() const { return zoom_; }
    QPointF offset() const { return offset_; }
    // The stage's drag and the slider, for the stage widget and tests.
    void pan(QPointF delta);
    void setZoom(double zoom);
    const QImage& image() const { return image_; }
    CropMetrics metrics() const;

private:
    void decode();
    static QCoro::Task<> decodeFile(QPointer<AvatarCropModal> self, QString file);
    QCoro::Task<> confirm();
    void restyle();

    QPointer<ui::Layer> modal_;
    i18n::Translator tr_;
    QString file_;
    CropAction action_;
    QImage image_;
    double zoom_ = 1;
    QPointF offset_;
    bool busy_ = false;
    QWidget* stage_;
    QSlider* slider_;
    ErrorLine* error_;
    ui::AppButton* cancel_;
    ui::AppButton* save_;
};

// Shows the modal (not dismissed by a press outside it) and completes when it has closed.
QCoro::Task<> showAvatarCropModal(QPointer<QWidget> context, i18n::Translator tr, QString file, QString title,
                                  CropAction action);

}  // namespace talemo::servers::dialogs
