#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "shared/widgets/kit/tokens.h"

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QPainter;
class QPainterPath;

namespace talemo::ui {

class Tween;
class VisualMargin;

// What a pressable shows: hovered, pressed and focused are false whenever it is disabled.
struct ChromeState {
    bool hovered = false;
    bool pressed = false;
    bool focused = false;  // the keyboard focus highlight is shown
    bool active = false;
    bool enabled = false;
    bool operator==(const ChromeState&) const = default;
};

// How hover and press show: a tint under the content (blended onto the background), over the content
// (clipped to the shape), or like underlay with accent tints.
enum class ChromeFeedback { underlay, overlay, accent };

// The one pressable of the kit: hover, press and focus grounds, a focus ring 4 outside the button, a plain
// tooltip, Enter/Space activation and Shift+F10 / Menu key for its context menu. Content goes into
// contentLayout(); `onState` restyles it whenever the state changes.
class ChromeButton : public QWidget {
    Q_OBJECT
public:
    explicit ChromeButton(QWidget* parent = nullptr);
    ~ChromeButton() override;

    // No tap handler, or setEnabled(false), disables the button (0.45 opacity, no tooltip, no hover or
    // press).
    void setOnTap(std::function<void()> onTap);
    // Right click, and the keyboard context-menu keys (with the button's top-left corner).
    void setOnSecondaryTap(std::function<void(QPoint globalPos)> onSecondary);
    void setOnState(std::function<void(const ChromeState&)> onState);
    void setTooltip(const QString& text);
    void setActive(bool active);
    void setBackground(std::optional<QColor> colour);
    void setBorderColor(std::optional<QColor> colour);
    // The same from the tokens, resolved when painting (so a scheme change shows).
    void setBackgroundOf(std::function<std::optional<QColor>(const Tokens&)> of);
    void setBorderColorOf(std::function<std::optional<QColor>(const Tokens&)> of);
    std::optional<QColor> background() const;
    std::optional<QColor> borderColor() const;
    void setRadius(qreal radius);
    void setCircle(bool circle);
    void setFeedback(ChromeFeedback feedback);
    void setGroundOf(std::function<std::optional<QColor>(const ChromeState&)> groundOf);
    void setForcePressed(bool on);
    void setForceHovered(bool on);
    // Shows the current ground at once: a button drawn into a picture (a painted list's row) has no time
    // for the transition, and would show the previous ground.
    void finishTransition();
    void setDimWhenDisabled(bool dim);

    bool enabledForTap() const { return static_cast<bool>(onTap_); }
    ChromeState state() const;
    QHBoxLayout* contentLayout() const { return layout_; }
    const QString& tooltipText() const { return tooltip_; }

    // The ground of a state: none for no fill.
    static std::optional<QColor> groundFor(const Tokens& tokens, const ChromeState& state,
                                           ChromeFeedback feedback = ChromeFeedback::underlay,
                                           std::optional<QColor> background = {});

    // Runs the tap as a click would (tests, keyboard).
    void activate();

Q_SIGNALS:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    // Paints the ground and border; subclasses that draw their content themselves call it with their painter.
    void paintChrome(QPainter& painter);
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool event(QEvent*) override;

private:
    void changed();
    void applyDim();
    std::optional<QColor> currentGround() const;
    QPainterPath shape(const QRectF& box) const;

    std::function<void()> onTap_;
    std::function<void(QPoint)> onSecondary_;
    std::function<void(const ChromeState&)> onState_;
    std::function<std::optional<QColor>(const ChromeState&)> groundOf_;
    QString tooltip_;
    bool active_ = false, hovered_ = false, pressed_ = false, focused_ = false, touch_ = false;
    bool forcePressed_ = false, forceHovered_ = false, dim_ = true, circle_ = false;
    std::optional<QColor> background_, border_;
    std::function<std::optional<QColor>(const Tokens&)> backgroundOf_, borderOf_;
    qreal radius_ = 0;
    ChromeFeedback feedback_ = ChromeFeedback::underlay;
    QHBoxLayout* layout_;
    ChromeState last_;
    // The ground's transition: from the previous ground to the current one.
    std::unique_ptr<Tween> tween_;
    std::optional<QColor> fromGround_, toGround_;
    Tokens lastTokens_;
    QPointer<VisualMargin> ring_;
    QPointer<QWidget> overlay_;
    QPointer<QGraphicsOpacityEffect> dimEffect_;
};

}  // namespace talemo::ui
