#pragma once

// The scheme colour dialog: a colour wheel (a hue ring around a saturation and value square), a pill with
// the six hex digits and a copy button, and cancel / done. Every colour the user sets is reported at once
// to the caller's change action; the dialog completes with the chosen colour, none when backed out. Also the
// two colour helpers the settings and other screens share.

#include <QColor>
#include <QCoroTask>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class ChromeButton;
class AppIcon;
}  // namespace talemo::ui

namespace talemo::settings {

// Six upper-case hexadecimal digits of the colour's red, green and blue (the alpha dropped).
QString schemeHex(const QColor& colour);
// White when white contrasts with `background` at least as much as #1B2733 does, else #1B2733.
QColor inkOn(const QColor& background);
// The text a hex field keeps of an edit: 0-9, a-f and A-F only, at most six.
QString hexDigitsOf(const QString& text);

// The wheel: a ring of hues `ring` wide around a saturation/value square with rounded corners. Drag or
// click the ring or the square, or use the arrow keys (left/right: saturation, up/down: value, with Shift
// the hue); every change is reported at once.
class SchemeColorWheel : public QWidget {
public:
    SchemeColorWheel(QColor initial, int diameter, std::function<void(QColor)> onChanged,
                     QWidget* parent = nullptr);
    void setColor(const QColor& colour);
    QColor color() const;
    // Where a hue sits on the ring and a saturation/value in the square, in widget coordinates.
    QPointF ringPoint(double hue) const;
    QPointF squarePoint(double saturation, double value) const;
    QRectF square() const;
    QSize sizeHint() const override { return {diameter_, diameter_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int ringWidth = 16;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Grab { none, ring, square };
    void pointAt(QPointF at);
    void set(double hue, double saturation, double value);
    int diameter_;
    double hue_ = 0, saturation_ = 0, value_ = 0;
    Grab grab_ = Grab::none;
    std::function<void(QColor)> onChanged_;
};

// The pill filled with the colour: the hex field ("scheme-color-hex") and the copy button
// ("scheme-color-copy"), drawn in inkOn of the colour. The field's text follows the colour unless it has the
// focus; six digits typed set the colour.
class SchemeHexPill : public QWidget {
public:
    SchemeHexPill(QColor colour, std::function<void(QColor)> onChanged, QString copiedLabel, bool compact,
                  QWidget* parent = nullptr);
    ~SchemeHexPill() override;
    void setColor(const QColor& colour);
    QLineEdit* field() const { return field_; }
    bool copied() const { return copied_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void typed(const QString& text);
    QCoro::Task<> copy();
    void restyle();
    QColor colour_;
    std::function<void(QColor)> onChanged_;
    QString copiedLabel_;
    bool compact_;
    bool copied_ = false;
    QLineEdit* field_;
    ui::ChromeButton* copyButton_;
    ui::AppIcon* copyIcon_;
    QTimer* timer_;
};

// Opens the picker over the window (a dialog; a bottom sheet in the phone shell). `onChanged` runs with each
// colour set from the wheel or the field, never for the initial colour nor on done or cancel.
QCoro::Task<std::optional<QColor>> showSchemeColorDialog(QWidget* context, QColor initial,
                                                         std::function<void(QColor)> onChanged,
                                                         i18n::Translator tr, QString title);

}  // namespace talemo::settings
