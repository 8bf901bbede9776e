#pragma once

// The small views the machine screens share: the load bar and gauge, the machine mark and badge, the
// plate, the state line and the command block, and the colours of load and cards.

#include <QColor>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/control/machines/machine_format.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"

class QLabel;

namespace talemo::ui {
struct Tokens;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

// Above 95 %: the danger signal; above 80 %: the idle signal; else ink step 3.
QColor machineLoadColor(const ui::Tokens& tokens, double percent);
// The ground of the machine pages' cards.
QColor machineCard(const ui::Tokens& tokens);
ui::AppIconName machineOsIcon(const std::optional<QString>& os);
// The control screens' card ground (ControlGrounds' card).
QColor machineCardGround(const ui::Tokens& tokens);
// A card of the machine screens over the whole widget: rounded by 12, a hairline border, on `ground`.
void paintMachineCard(QPainter& p, const QWidget* widget, const QColor& ground);
// The same with its own border colour.
void paintMachineCard(QPainter& p, const QWidget* widget, const QColor& ground, const QColor& border);
// A kit button's look.
ui::AppButton::Options machineButton(ui::AppButtonKind kind, ui::AppButtonSize size,
                                     std::optional<ui::AppIconName> icon = {});
// The monospace face of commands and mounts.
QFont machineMonoFont(qreal size);

// A bar with fully rounded ends: a faint track and a fill of value/100 in the load colour.
class MachineBar : public QWidget {
public:
    MachineBar(qreal width, qreal height, QWidget* parent = nullptr);
    void setValue(double percent);
    double value() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal width_;
    qreal height_;
    double value_ = 0;
};

// A bar 72 × 6, its label beside it and a sub label under the label.
class MachineLoad : public QWidget {
public:
    explicit MachineLoad(QWidget* parent = nullptr);
    void set(double percent, const QString& label, const QString& sub);

private:
    MachineBar* bar_;
    ui::TextBox* label_;
    ui::TextBox* sub_;
};

// The bar, badge and plate drawn straight onto a painter, for rows that paint themselves.
void paintMachineBar(QPainter& p, const QRectF& box, double percent, const ui::Tokens& tokens);
// The badge of `size` with its top-left corner at `at` (it takes size + 2 for the link dot).
void paintMachineBadge(QPainter& p, QPointF at, qreal size, const std::optional<QString>& os,
                       MachineLink link, const QColor& ground, const ui::Tokens& tokens);
void paintMachinePlate(QPainter& p, const QRectF& box, const QString& text, const std::optional<QColor>& tint,
                       bool dot, std::optional<ui::AppIconName> icon, const ui::Tokens& tokens);
// The width a plate needs for its text, dot and icon.
qreal machinePlateWidth(const QString& text, bool dot, std::optional<ui::AppIconName> icon);

// The live mark's 7-px dot in the online green.
class MachineLiveDot : public QWidget {
public:
    explicit MachineLiveDot(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The square machine symbol.
class MachineMark : public QWidget {
public:
    explicit MachineMark(qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal size_;
};

// The system icon on a rounded square with the link dot at its corner.
class MachineBadge : public QWidget {
public:
    MachineBadge(qreal size, QWidget* parent = nullptr);
    void set(const std::optional<QString>& os, MachineLink link,
             std::function<QColor(const ui::Tokens&)> ground);
    MachineLink link() const { return link_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal size_;
    std::optional<QString> os_;
    MachineLink link_ = MachineLink::offline;
    std::function<QColor(const ui::Tokens&)> ground_;
};

// A small pill with a text, an optional dot or icon, tinted or neutral.
class MachinePlate : public QWidget {
public:
    explicit MachinePlate(qreal height, QWidget* parent = nullptr);
    // `tint` of the tokens; none: neutral.
    void set(const QString& text, std::function<std::optional<QColor>(const ui::Tokens&)> tint, bool dot,
             std::optional<ui::AppIconName> icon = {});
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal height_;
    QString text_;
    std::function<std::optional<QColor>(const ui::Tokens&)> tint_;
    bool dot_ = false;
    std::optional<ui::AppIconName> icon_;
};

// The dot and state sentence of a machine in its state colour (text keyed "machine-state:<id>").
class MachineStateLine : public QWidget {
public:
    MachineStateLine(qreal fontSize, QWidget* parent = nullptr);
    void set(const contracts::MachinePayload& machine, const QString& sentence);

private:
    QWidget* dot_;
    ui::TextBox* text_;
    MachineLink link_ = MachineLink::offline;
};

// One command of the phone screens: "$ " and the line in selectable monospace text, and an outline copy
// button (key "copy:<line>") that copies the line without the "$ " and confirms with the success toast.
class MachineCommandLine : public QWidget {
public:
    MachineCommandLine(const QString& line, const QString& copyLabel, const QString& copied,
                       QWidget* parent = nullptr);
    // Shows another line (the copy button's key follows it).
    void setLine(const QString& line);

protected:
    // The line takes the scheme's ink once the line is in its window.
    void showEvent(QShowEvent* e) override;

private:
    QLabel* text_;
    QWidget* copy_;
    QString line_;
};

// One shell command in monospace on the console ground, with an optional highlighted part and a copy
// button (key "machine-line-copy"). The text shown carries word joiners; what is copied is the caller's.
class MachineCommandBlock : public QWidget {
public:
    explicit MachineCommandBlock(QWidget* parent = nullptr);
    void set(const QString& prompt, const QString& command, const QString& highlight, const QString& copyTip,
             std::function<void()> onCopy);
    // The text as shown (prompt, blank, command with word joiners).
    QString shownText() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString prompt_;
    QString command_;
    QString highlight_;
    ui::ChromeButton* copy_;
    QWidget* line_;
};

}  // namespace talemo::control
