#pragma once

// The settings' view kit: the palette that names the colours the settings use, and the views and form
// controls every settings section is built from. Colours are read from the window's scheme at paint time;
// each view picks its desktop or phone look when it is drawn (`platform::isMobileShell`).

#include <QLineEdit>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

class QHBoxLayout;
class QVBoxLayout;

namespace talemo::ui {
class AppIcon;
class ClassicSwitch;
class TextBox;
}  // namespace talemo::ui

namespace talemo::settings {

// The seven named roles over the scheme's tokens (which it holds, so a view can reach any other token).
struct SettingsPalette {
    ui::Tokens tokens;
    const QColor& neutral200() const { return tokens.step(200); }
    const QColor& neutral600() const { return tokens.step(600); }
    const QColor& line700() const { return tokens.step(700); }
    const QColor& inset() const { return tokens.step(900); }
    const QColor& accent100() const { return tokens.accent100; }
    const QColor& accent700() const { return tokens.accent700; }
    const QColor& accent800() const { return tokens.accent800; }
};
// A new palette for the scheme of the widget's window; cheap, called while painting.
SettingsPalette settingsPalette(const QWidget* widget);

// The kit button size for a requested height: 40 or more regular, 38 compact, 36 row, 34 small, 32 tiny,
// below 32 mini.
ui::AppButtonSize settingsButtonSize(qreal height);

// The two bordered buttons of the kit. Desktop: the kit button of the size chosen by the height (the text
// size only when it is not the default 13). Phone: a rounded box at least the height tall holding the icon,
// 7 of space and the label on one line (outline: clear with a neutral step 8 border, or the danger colour at
// 45 %; accent: the accent at 16 % with an accent border); disabled, at half opacity and deaf to taps.
struct SettingsButtonOptions {
    std::optional<ui::AppIconName> icon = std::nullopt;
    qreal height = 34;
    qreal fontSize = 13;
    bool danger = false;
    bool disabled = false;
    int sidePadding = 14;
    int iconSize = 15;
    bool fillWidth = false;
    qreal radius = 8;
};
class SettingsButton : public QWidget {
public:
    enum class Kind { outline, accent };
    SettingsButton(Kind kind, const QString& label, std::function<void()> onTap,
                   SettingsButtonOptions options, QWidget* parent = nullptr);
    ui::AppButton* desktopButton() const { return desktop_; }
    ui::ChromeButton* phoneButton() const { return phone_; }
    // Whether the phone look is the one shown (picked when shown and at each paint).
    bool phoneShown() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void pick();
    Kind kind_;
    SettingsButtonOptions options_;
    ui::AppButton* desktop_;
    ui::ChromeButton* phone_;
};
SettingsButton* settingsOutlineButton(const QString& label, std::function<void()> onTap,
                                      SettingsButtonOptions options = {});
SettingsButton* settingsAccentButton(const QString& label, std::function<void()> onTap,
                                     SettingsButtonOptions options = {});

// An icon-only button with a tooltip. Desktop: a 36 x 36 chrome button (radius 8) with the icon at 17 in
// the given colour or neutral step 3. Phone: a box of `boxSize` with the icon at `iconSize` in the given
// colour or neutral step 4. Picked when drawn.
struct SettingsIconButtonOptions {
    int boxSize = 34;
    int iconSize = 18;
    std::optional<QColor> colour = std::nullopt;
};
class SettingsIconButton : public ui::ChromeButton {
public:
    SettingsIconButton(ui::AppIconName icon, std::function<void()> onTap, const QString& tooltip,
                       SettingsIconButtonOptions options = {}, QWidget* parent = nullptr);
    // The box side and icon size of the current form.
    int boxSide() const;
    int iconSide() const;
    QColor iconColour() const;
    QSize sizeHint() const override { return {boxSide(), boxSide()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::AppIconName icon_;
    SettingsIconButtonOptions options_;
    int shownSide_ = 0;
};

// The decoration of a text field in the settings: dense, filled, rounded (radius 8), hint text of 14 in
// neutral step 5. Desktop: the ground with a neutral step 8 border; phone: `inset` with the hairline; the
// accent when focused in both.
struct SettingsFieldDecoration {
    QColor fill;
    QColor border;
    QColor focusedBorder;
    QColor hint;
    qreal radius = 8;
    qreal hintSize = 14;
    bool dense = true;
};
SettingsFieldDecoration settingsFieldDecoration(const QWidget* widget);

// A one-line text field drawn with the settings' field decoration, read at each paint.
class SettingsTextField : public QLineEdit {
public:
    explicit SettingsTextField(const QString& hint = {}, QWidget* parent = nullptr);
    // A search field: the kit's search icon (16, hint colour) before the text.
    void showSearchIcon();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::AppIcon* searchIcon_ = nullptr;
};

// A gradient stop of the fading divider: its place (0..1) and whether the hairline is drawn there (else
// transparent).
struct FadeStop {
    qreal at;
    bool drawn;
    bool operator==(const FadeStop&) const = default;
};
std::array<FadeStop, 4> fadeDividerStops(qreal width, qreal fadeLength, bool bothEnds);

// A 1-pixel hairline that fades out toward its right end (and its left end with `bothEnds`).
class SettingsFadeDivider : public QWidget {
public:
    explicit SettingsFadeDivider(qreal fadeLength = 48, bool bothEnds = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal fadeLength_;
    bool bothEnds_;
};

// Its children side by side in equal shares when its own width is at least the breakpoint, else stacked
// full width; the gap between them either way.
class SettingsPairRow : public QWidget {
public:
    SettingsPairRow(std::vector<QWidget*> children, int gap = 16, int breakpoint = 520,
                    QWidget* parent = nullptr);
    bool stacked() const { return stacked_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    std::vector<QWidget*> children_;
    int gap_;
    int breakpoint_;
    bool stacked_ = true;
};

// One setting: the title with the hint under it (" · " and a link that runs `onLink`, desktop only, keyed
// "settings-row-sub-link"), the control on the right, a hairline under the row. An empty hint shows no
// hint line. On the phone: title 15 when touch, else 14; the hint 12.5 or 12, `phoneGap` before the control;
// no line, no link. The form is picked when drawn.
class SettingsRow : public QWidget {
public:
    SettingsRow(const QString& title, const QString& hint, QWidget* control, const QString& linkText = {},
                std::function<void()> onLink = {}, QWidget* parent = nullptr);
    void setTouch(bool touch);
    void setPhoneGap(int gap);
    // Changes the hint in place (a row made with no hint keeps none).
    void setHint(const QString& hint);
    bool phoneShown() const { return shownPhone_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void pick(bool phone);
    QHBoxLayout* row_ = nullptr;
    QVBoxLayout* texts_ = nullptr;
    ui::TextBox* title_ = nullptr;
    ui::TextBox* hint_ = nullptr;
    QWidget* link_ = nullptr;
    QWidget* dot_ = nullptr;
    bool touch_ = false;
    int phoneGap_ = 14;
    bool shownPhone_ = false;
};

// A labelled control for sliders and meters: the label and the value text (keyed "level-block-value") over
// the control, then the hint.
class SettingsLevelBlock : public QWidget {
public:
    SettingsLevelBlock(const QString& label, const QString& valueText, QWidget* control, const QString& hint,
                       QWidget* parent = nullptr);
    void setValueText(const QString& text);

private:
    ui::TextBox* value_;
};

// A small label, painted: on the desktop a pill of the accent (fill 14 %, border 40 %), 20 high, 10.5-point
// semi-bold text; on the phone a box of `accent800` with radius 6 and 3 above and below the text at the
// given size. Its text is shown in capitals (and spaced) when `capitals` is set, as given otherwise.
struct SettingsBadgeOptions {
    qreal fontSize = 10;
    bool capitals = true;
    int sidePadding = 8;
};
class SettingsBadge : public QWidget {
public:
    explicit SettingsBadge(const QString& text, SettingsBadgeOptions options = {}, QWidget* parent = nullptr);
    // The text as drawn.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    QFont font(bool phone) const;
    QString text_;
    SettingsBadgeOptions options_;
    bool shownPhone_ = false;
};

// One line of text of a painted kit label, in each form: its text size, weight, letter spacing, capitals,
// neutral step (0 = the scheme's ink) and the space above and below it.
struct KitTextLook {
    qreal size = 13;
    QFont::Weight weight = QFont::Normal;
    qreal spacing = 0;
    bool capitals = false;
    int step = 0;
    int above = 0;
    int below = 0;
};
struct KitTextLine {
    QString text;
    KitTextLook desktop;
    KitTextLook phone;
};

// Lines of text stacked and painted in the form of the shell they are drawn in (a line with no text is
// left out). The section title, the group label and caption and the field label are made of it.
class SettingsTextBlock : public QWidget {
public:
    explicit SettingsTextBlock(std::vector<KitTextLine> lines, QWidget* parent = nullptr);
    // The look each line has in the current form, and the text as drawn.
    KitTextLook lookOf(std::size_t line) const;
    QString shownText(std::size_t line) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont fontOf(const KitTextLook& look) const;
    std::vector<KitTextLine> lines_;
    bool shownPhone_ = false;
};

// The section's title and, when not empty, the note under it.
SettingsTextBlock* settingsSectionTitle(const QString& title, const QString& note = {});
// A group's label in capitals, with `spaceBelow` under it.
SettingsTextBlock* settingsGroupLabel(const QString& text, int spaceBelow = 0);
// A group label with nothing below it and 6 above.
SettingsTextBlock* settingsGroupCaption(const QString& text);
// The label above a field.
SettingsTextBlock* settingsFieldLabel(const QString& text);

// The text centred in a box at least `minHeight` high inside a dashed rounded border (neutral step 8).
class SettingsEmptyState : public QWidget {
public:
    explicit SettingsEmptyState(const QString& text, int minHeight = 72, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A rounded box (radius 8) around its child. Desktop: the raised surface with a 1-pixel border, the accent
// when highlighted, else neutral step 8. Phone: highlighted, the accent at 10 % with an accent border; else
// outlined, clear with a neutral step 8 border; else `inset` with no border. Picked when drawn.
class SettingsCard : public QWidget {
public:
    SettingsCard(QWidget* child, int padding, bool highlighted = false, bool outlined = false,
                 QWidget* parent = nullptr);
    // The fill and the border of the current form (no border: an invalid colour).
    QColor fill() const;
    QColor border() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool highlighted_;
    bool outlined_;
};

// A plain card holding a row: the icon (18, accent tint 2), the text (neutral step 3, line height 1.5) taking
// the remaining width, and the button, when given, at the end.
SettingsCard* settingsHintCard(ui::AppIconName icon, const QString& text, qreal textSize = 13.5,
                               QWidget* button = nullptr);

// A small bordered button, the same on both shells: a rounded box (radius 8, border `line700`) at least
// `height` tall holding the icon (neutral step 2) and the label on one line in `neutral200`, with the chrome
// button's hover and press feedback.
struct SettingsMiniButtonOptions {
    int height = 28;
    int sidePadding = 10;
    qreal textSize = 12;
    std::optional<ui::AppIconName> icon = std::nullopt;
    int iconSize = 14;
};
ui::ChromeButton* settingsMiniButton(const QString& label, std::function<void()> onTap,
                                     SettingsMiniButtonOptions options = {});

// A rounded, clipped box (`inset`, or the raised surface when raised) holding the children one under
// another, each after the first under a 1-pixel hairline.
class SettingsCardList : public QWidget {
public:
    SettingsCardList(std::vector<QWidget*> children, int radius = 8, bool raised = false,
                     QWidget* parent = nullptr);
    // The number of separating lines drawn.
    int separators() const { return separators_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int radius_;
    bool raised_;
    int separators_ = 0;
};

// The settings select: the kit's select field with the settings' keys ("settings-select-option:<i>",
// "settings-select-caret") and a pick of the current value reported only with `alwaysNotify`.
struct SettingsSelectOptions {
    // A field label above the select (none: no label).
    QString label = {};
    bool dense = false;
    bool raised = false;
    bool alwaysNotify = false;
    qreal fontSize = 14;
    std::optional<int> width = std::nullopt;
    // The phone look's minimum height.
    int minHeight = 40;
};
// On the phone the field is filled with `inset` with a hairline border, at least `minHeight` tall, its text
// at `fontSize`, and every pick is reported (the current value's too). Picked when drawn.
class SettingsSelect : public ui::AppSelectField {
public:
    SettingsSelect(QVariant value, std::vector<ui::AppSelectOption> items,
                   std::function<void(QVariant)> onChanged, SettingsSelectOptions options = {},
                   QWidget* parent = nullptr);
    bool phoneShown() const { return shownPhone_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void pick(bool phone);
    SettingsSelectOptions options_;
    bool shownPhone_ = false;
};

enum class SettingsToggleSize { regular, mini, touch };
// The phone look's track, knob and knob inset for a size.
struct ToggleGeometry {
    qreal width, height, knob, inset;
};
ToggleGeometry toggleGeometry(SettingsToggleSize size);

// A switch: `ClassicSwitch` on the desktop, a pill on the phone. Controlled: it shows `value` until the
// caller sets another; a tap reports the negation; no callback draws it disabled.
class SettingsToggle : public QWidget {
public:
    SettingsToggle(bool value, std::function<void(bool)> onChanged,
                   SettingsToggleSize size = SettingsToggleSize::regular, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return value_; }
    // Whether taps are taken (a callback was given).
    bool enabled() const { return static_cast<bool>(onChanged_); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool phone() const;
    bool value_;
    std::function<void(bool)> onChanged_;
    SettingsToggleSize size_;
    ui::ClassicSwitch* classic_;
    // Where the phone knob is drawn, 0 (off) to 1 (on); slides over 140 ms with an ease-out cubic.
    qreal knob_;
    std::unique_ptr<ui::Tween> slide_;

public:
    qreal knobShare() const { return knob_; }
};

// A painted slider over the real range [min, max]: the track runs the full width (no inset for the thumb),
// the active part in the accent, a thumb ringed on the desktop. Dragging and the arrow keys report values
// (snapped to `divisions` equal steps when given); a value outside the range is drawn clamped and never
// reported back.
struct SettingsSliderOptions {
    std::optional<int> divisions = std::nullopt;
    qreal thumbRadius = 8;
    bool ringed = true;
    QString key;  // the object name of the slider
};
class SettingsSlider : public QWidget {
public:
    SettingsSlider(double value, double min, double max, std::function<void(double)> onChanged,
                   SettingsSliderOptions options = {}, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    // The value of a point of the track (snapped), for a track `width` wide.
    double valueAt(qreal x) const;
    QSize sizeHint() const override { return {200, 24}; }
    // True from a press on the track until its release: the knob follows the pointer.
    bool held() const { return held_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double snapped(double v) const;
    void report(double v);
    bool held_ = false;
    double value_, min_, max_;
    std::function<void(double)> onChanged_;
    SettingsSliderOptions options_;
};

// A row of cells, one per option, the cell of `value` filled; a tap reports that cell's value (the
// selected one's too). Cells are keyed "settings-segment:<index>". A caller that keeps the segment gives it
// the new value with setValue: the fill moves from the old cell to the new one over 200 ms.
class SettingsSegment : public QWidget {
public:
    SettingsSegment(QVariant value, std::vector<ui::AppSelectOption> options,
                    std::function<void(QVariant)> onChanged, QWidget* parent = nullptr);
    ~SettingsSegment() override;

    void setValue(const QVariant& value);
    // How much of the selected fill cell `index` shows now, 0 to 1.
    double fillShare(int index) const;

protected:
    // The 1-unit outline (neutral step 8, radius 8) around the cells.
    void paintEvent(QPaintEvent*) override;

private:
    struct Cell {
        ui::ChromeButton* button;
        ui::TextBox* label;
        QVariant value;
    };
    void paintCells();
    std::vector<Cell> cells_;
    int from_ = -1, to_ = -1;  // the cell the fill leaves and the one it reaches
    double share_ = 1;         // how far it has moved
    std::unique_ptr<ui::Tween> fade_;
};

// A titled slider. Desktop: the title (12, neutral step 4) with the value text (12, neutral step 2) at the
// right, 10 below the slider (with `trailing` 14 to its right), 10 below the hint (12.5, neutral step 5).
// Phone: one line "title · value" (14), 8 below the slider, 8 below the hint (12). Picked when drawn.
class SettingsSliderBlock : public QWidget {
public:
    SettingsSliderBlock(const QString& title, const QString& valueText, SettingsSlider* slider,
                        const QString& hint, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    SettingsSlider* slider() const { return slider_; }
    bool phoneShown() const { return shownPhone_; }
    // The value shown beside the title, changed in place (the slider keeps the mouse).
    void setValueText(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void pick(bool phone);
    SettingsSlider* slider_;
    QString title_;
    QWidget* desktopHead_;
    ui::TextBox* value_;
    ui::TextBox* phoneHead_;
    ui::TextBox* hint_;
    QVBoxLayout* column_;
    bool shownPhone_ = false;
};

// An option card. Classic (`touch` false): the kit's `ClassicRadioCard` (non-compact) with the badge shown
// only while selected. Touch: a card of radius 14 with a radio mark, the title (15.5, medium) and the
// description (13), accent tinted while selected, and the badge after them while selected; its fill
// changes over 200 ms.
QWidget* settingsRadioCard(const QString& title, const QString& description, bool selected,
                           std::function<void()> onTap, const QString& badge = {}, bool touch = false);

class SettingsTouchRadioCard : public ui::ChromeButton {
public:
    SettingsTouchRadioCard(const QString& title, const QString& description, bool selected,
                           std::function<void()> onTap, const QString& badge, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    // The share of the selected fill drawn now (0..1; moves over 200 ms).
    qreal fillShare() const { return share_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 320)}; }
    // Its height for a width (the texts wrap); the card keeps at least that height at its width.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString title_, description_, badge_;
    bool selected_;
    qreal share_;
    std::unique_ptr<ui::Tween> fade_;
};

}  // namespace talemo::settings
