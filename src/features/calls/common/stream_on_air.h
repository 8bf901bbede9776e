#pragma once

// The marks of the user's own live share on the call screens' share buttons: the two-line hover tooltip
// (what a click does, and that Shift-click stops the share) and the small pulsing live dot.

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class ChromeButton;
}

namespace talemo::calls {

// While live, `child` shows the tooltip "voice.stream.menuTooltip" with the hint line
// "voice.stream.menuTooltip.shift" after 500 ms of hovering, in place of any plain tooltip; otherwise it
// has none of it.
void streamOnAirTooltip(const i18n::Translator& tr, QWidget* child, bool live);
// The two lines that tooltip shows over `child`, joined by a line break (empty when it has none).
QString streamOnAirTooltipText(const QWidget* child);
// Its panel while it is shown, else none.
QWidget* streamOnAirTooltipShown(const QWidget* child);

// The own share's settings trigger where it stands without a plate, keyed "stage-stream-settings" (the
// caller gives its tap, which toggles the share's popover). Compact: a chip at least 24 high with a
// hairline border, radius 10, the gear at 12 and, with the label, "voice.share.reconfigureShort" at 11;
// otherwise the gear at 16 and an up caret at 11, at least 44 high. The tooltip is
// "voice.share.reconfigure" while the share is live, else "voice.share.settingsTooltip". `ink` colours
// glyphs and label (the scheme's text ink when none).
ui::ChromeButton* screenShareSettingsButton(const i18n::Translator& tr, bool live, bool compact,
                                            bool withLabel, std::optional<QColor> ink, QWidget* parent);

// A 6-pixel round dot in the live colour, dimming and coming back once every 1600 ms (steady under
// reduced motion).
class LiveDot : public QWidget {
public:
    explicit LiveDot(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {6, 6}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace talemo::calls
