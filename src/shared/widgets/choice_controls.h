#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "shared/widgets/chrome_button.h"

namespace talemo::ui {

class MrecPulse;
class Tween;

// A 36 × 20 switch; the knob (keyed "classic-switch-knob") slides over 120 ms (jumps under reduced motion).
class ClassicSwitch : public ChromeButton {
public:
    ClassicSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    ~ClassicSwitch() override;
    void setValue(bool value);
    bool value() const { return value_; }
    // 0 (off) to 1 (on): where the knob is now.
    double knobPosition() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool value_;
    std::function<void(bool)> onChanged_;
    std::unique_ptr<Tween> tween_;
};

// A radio circle: selected filled `bg` with a 5-wide accent border; else a 1.5-wide n500 ring.
void paintClassicRadio(QPainter& painter, const QRectF& box, bool selected, const Tokens& tokens);

// A choice among several: a compact one-line row, or a card with a description and a tag when chosen.
class ClassicRadioCard : public ChromeButton {
public:
    struct Options {
        QString description;
        QString chosenTag;
        bool compact = true;
    };
    ClassicRadioCard(const QString& label, bool selected, std::function<void()> onTap, Options options,
                     QWidget* parent = nullptr);
    static QColor chosenGround(const Tokens& tokens);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool selected_;
    Options options_;
};

enum class ClassicChipKind { live, afk, chosen, neutral };

// A 20-high status chip.
class ClassicChip : public QWidget {
public:
    ClassicChip(ClassicChipKind kind, const QString& label, std::optional<QColor> under = {},
                bool strong = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    struct Colours {
        std::optional<QColor> ground, border;
        QColor ink;
    };
    Colours colours(const Tokens& tokens) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ClassicChipKind kind_;
    QString label_;
    std::optional<QColor> under_;
    bool strong_;
    QWidget* liveDot_ = nullptr;      // "chip-live-dot", live chips only
    MrecPulse* livePulse_ = nullptr;  // its 1200 ms blink
};

}  // namespace talemo::ui
