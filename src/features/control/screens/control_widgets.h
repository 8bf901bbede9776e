#pragma once

// The small pieces the control screens share: the words of connection kinds and states, the state dot, the
// icon tile, the pulsing dot, the header buttons, the empty state of a control without connections, the bar
// shown instead of the console input without a connection, the banner strip, the fold button, and the
// terminal-like dock with its close button and keys hint.

#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/control/control_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"

class QHBoxLayout;
class QScrollArea;

namespace talemo::i18n {
class Translator;
}
namespace talemo::contracts {
struct ControlConnectionPayload;
struct ControlPayload;
}  // namespace talemo::contracts
namespace talemo::state {
class ClockTimer;
}

namespace talemo::control {

// "WS" for "ws", else the label.
QString connectionKindShort(const QString& kind);
// The reason of a connection error: the text before its first " — " (the advice after it is left out).
QString connectionFailReason(const QString& lastError);
// The kind label, " · " and the state word, and for a connection that is down " — " and its reason.
QString connectionStateWords(const i18n::Translator& tr, const QString& kind, const QString& state,
                             const QString& lastError);
QString connectionStateWords(const i18n::Translator& tr, const contracts::ControlConnectionPayload& c);
// The icon of a connection kind: plugs connected, globe, arrow into a box, else the terminal window.
ui::AppIconName connectionKindIcon(const QString& kind);
// A sideways strip of chips without a frame or scroll bars, `height` high, on its parent's ground; the chips
// go into `row` (made here, with `margins`).
QScrollArea* makeChipStrip(QWidget* parent, const QString& key, int height, const QMargins& margins,
                           QHBoxLayout*& row);

// A filled circle in the colour of a connection state; its tooltip (plain) when given, else the state, is
// its accessible value.
class ControlDot : public QWidget {
public:
    ControlDot(int size, QWidget* parent = nullptr);
    void setState(const QString& state, const QString& tooltip = {});
    const QString& state() const { return state_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString state_;
};

// A rounded square in the faint ink with a centred 18 px icon in a strong ink.
class ControlTile : public QWidget {
public:
    ControlTile(int size, qreal radius, ui::AppIconName icon, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal radius_;
    ui::AppIconName icon_;
};

// An accent dot whose opacity switches each second between 1 and 0.35; steady under reduced motion.
class ControlPulse : public QWidget {
public:
    explicit ControlPulse(int size, QWidget* parent = nullptr);
    ~ControlPulse() override;
    bool dim() const { return dim_; }
    bool ticking() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void sync();
    bool dim_ = false;
    std::unique_ptr<state::ClockTimer> timer_;
};

// A square header button with an icon, stronger ink under the pointer, a plain tooltip. With `onTapAt` a tap
// gives the button's global rectangle; without any callback it is disabled.
class ControlHeaderButton : public ui::ChromeButton {
public:
    ControlHeaderButton(ui::AppIconName icon, const QString& tip, int side = 32, qreal iconSize = 17,
                        QWidget* parent = nullptr);
    void setTap(std::function<void()> onTap);
    void setTapAt(std::function<void(QRect)> onTapAt);

private:
    ui::AppIcon* icon_;
};

// The small outlined button with a caret that folds and unfolds an answer.
class ControlFoldButton : public ui::ChromeButton {
public:
    ControlFoldButton(const QString& label, bool up, bool small, std::function<void()> onTap,
                      QWidget* parent = nullptr);
};

// The notice line of the console: an icon, a message in a tone, an optional text link and main action.
struct StripSpec {
    ui::AppIconName icon = ui::AppIconName::info;
    QColor tone;
    QString text;
    QString action;  // empty: none
    std::function<void()> onAction;
    bool busy = false;
    QString link;  // empty: none
    std::function<void()> onLink;
    QString key;
    QString linkKey;
    QString actionKey;
    ui::AppIconName actionIcon = ui::AppIconName::arrowsClockwise;
    bool phone = false;
};
class BannerStrip : public QWidget {
public:
    explicit BannerStrip(QWidget* parent = nullptr);
    void setSpec(StripSpec spec);
    const StripSpec& spec() const { return spec_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StripSpec spec_;
    ui::AppIcon* icon_;
    ui::TextBox* text_;
    ui::ChromeButton* link_;
    ui::TextBox* linkText_;
    ui::ChromeButton* action_;
    ui::AppIcon* actionIcon_;
    ui::TextBox* actionText_;
};

// The line of a control's connections in the phone header: a 7 px state dot and the kind per connection,
// "·" between them; the no-connections words without any; nothing without a control.
class ControlConnectionsLine : public QWidget {
public:
    explicit ControlConnectionsLine(QWidget* parent = nullptr);
    void setControl(const i18n::Translator& tr, const contracts::ControlPayload* control);

private:
    class QHBoxLayout* row_;
    QStringList kinds_;
    bool had_ = false;
};

// The phone header of the control screen: its tile, name and connections line, and the settings button;
// below it the two tabs console and scenarios.
class PhoneControlHeader : public QWidget {
public:
    explicit PhoneControlHeader(QWidget* parent = nullptr);
    void set(const i18n::Translator& tr, const QString& name, const contracts::ControlPayload* control,
             int tab, std::function<void(int)> onTab, std::function<void()> onSettings);

private:
    ui::TextBox* name_;
    ControlConnectionsLine* line_;
    ControlHeaderButton* settings_;
    QWidget* settingsRoom_;
    ui::ChromeButton* tabs_[2];
    ui::TextBox* tabTexts_[2];
    std::function<void(int)> onTab_;
    int tab_ = 0;
};

// The empty state of a control that has nothing yet: managers get one row per kind to add a connection.
class EmptyConnections : public QWidget {
public:
    EmptyConnections(const i18n::Translator& tr, bool canManage, std::function<void(QString kind)> onAdd,
                     QWidget* parent = nullptr);
};

// The bar shown instead of the console input while the control has no connection.
class NoConnectionBar : public QWidget {
public:
    NoConnectionBar(const i18n::Translator& tr, bool canManage, std::function<void()> onAdd,
                    QWidget* parent = nullptr);
};

// The band at the bottom of the desktop console that carries the input: a ground, a 1 px line along its top,
// padding 16, 10, 16, 12 around the content; no height, paint or hits while its content has no height. Its
// ground and line are the scheme's at paint time, so a scheme chosen while it shows repaints it in its own.
class TerminalDock : public QWidget {
public:
    explicit TerminalDock(QWidget* parent = nullptr);
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    static constexpr int kLeft = 16, kTop = 10, kRight = 16, kBottom = 12;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;

private:
    int contentHeight(int width) const;
    QWidget* content_ = nullptr;
};

// The header button that ends a terminal session, and the width it will take.
class TerminalCloseButton : public ui::ChromeButton {
public:
    TerminalCloseButton(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    // The label's width on one line at 12.5 px, rounded up, plus 41.
    static int widthOf(const QString& label);
    static int widthFor(qreal labelWidth);
};

// The header's keyboard hint of the terminal tab: a keyboard icon with the tooltip, no action.
class TerminalKeysHint : public QWidget {
public:
    explicit TerminalKeysHint(const QString& label, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace talemo::control
