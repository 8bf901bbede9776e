#pragma once

// The marks of the user's own live share on the call screens' share buttons: the two-line hover tooltip
// (what a click does, and that Shift-click stops the share) and the small pulsing live dot.

#include <QString>
#include <QWidget>

namespace talemo::i18n {
class Translator;
}

namespace talemo::call_screens {

// While live, `child` shows the tooltip "voice.stream.menuTooltip" with the hint line
// "voice.stream.menuTooltip.shift" after 500 ms of hovering, in place of any plain tooltip; otherwise it
// has none of it.
void streamOnAirTooltip(const i18n::Translator& tr, QWidget* child, bool live);
// The two lines that tooltip shows over `child`, joined by a line break (empty when it has none).
QString streamOnAirTooltipText(const QWidget* child);
// Its panel while it is shown, else none.
QWidget* streamOnAirTooltipShown(const QWidget* child);

// A 6-pixel round dot in the live colour, dimming and coming back once every 1600 ms (steady under
// reduced motion).
class LiveDot : public QWidget {
public:
    explicit LiveDot(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {6, 6}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace talemo::call_screens
