#pragma once

// The 48 px header of the desktop control screen: the channel's name, its connections with their state dots
// (or a lead the screen gives: the connection picker, a terminal session's lead), the tabs console,
// scenarios and terminal, and the trailing buttons. It fits its width with headerFit.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/i18n/translator.h"
#include "features/control/terminal/header_fit.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

namespace talemo::control {

class ControlDot;
class ControlHeaderButton;

// The width of a text on one line with the style.
double measureText(const QString& text, const ui::TextStyle& style);

// One tab word: the label, an optional count, a 2 px accent bar under the chosen one; no ground.
class TerminalWord : public ui::ChromeButton {
public:
    TerminalWord(const QString& label, int height, std::optional<int> count = {},
                 const QString& countKey = {}, qreal fontSize = 12.5, QWidget* parent = nullptr);
    void setOn(bool on);
    void setCount(std::optional<int> count);
    void setCountKey(const QString& key);
    void setLabel(const QString& label);
    QString label() const;
    bool on() const { return on_; }
    static ui::TextStyle style(qreal fontSize, bool bold = false);
    static double widthOf(const QString& label, bool bold, std::optional<int> count = {},
                          qreal fontSize = 12.5);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void restyle();
    qreal fontSize_;
    bool on_ = false;
    ui::TextBox* label_;
    ui::TextBox* count_;
};

class TerminalHeader : public QWidget {
public:
    struct Inputs {
        i18n::Translator tr;
        QString title;
        std::optional<contracts::ControlPayload> control;
        int tab = 0;
        std::function<void(int)> onTab;
        bool terminalTab = false;
        std::optional<int> scenarioCount;
        std::function<void()> onSettings;
        std::function<void(QRect)> onMenu;
        QWidget* lead = nullptr;  // shown in place of the connections; the header takes it as a child
        double leadWidth = 0;
        QWidget* compactLead = nullptr;
        double compactLeadWidth = 0;
        std::vector<QWidget*> actions;  // the header takes them as children
        double actionsExtraWidth = 0;
    };

    explicit TerminalHeader(QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const HeaderFit& fit() const { return fit_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Conn {
        QString kind;
        ControlDot* dot = nullptr;
        ui::TextBox* label = nullptr;
        ui::TextBox* separator = nullptr;  // before it, from the second on
    };
    void rebuildConnections();
    void place();
    HeaderWidths widths() const;

    Inputs in_;
    HeaderFit fit_;
    ui::TextBox* title_;
    std::vector<Conn> conns_;
    QStringList kinds_;
    ui::TextBox* none_;
    ui::TextBox* hostSep_;
    ui::TextBox* host_;
    QWidget* tabs_;
    TerminalWord* console_;
    TerminalWord* scenarios_;
    TerminalWord* terminal_;
    ControlHeaderButton* settings_;
    ControlHeaderButton* menu_;
    std::vector<QPointer<QWidget>> ownedActions_;
    QPointer<QWidget> lead_, compactLead_;
};

}  // namespace talemo::control
