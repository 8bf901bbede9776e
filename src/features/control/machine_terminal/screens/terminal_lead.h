#pragma once

// The session lead of the control header (the terminal's machine button with its state words, shown while
// the terminal tab is) and the machines picker it and the tab's intro open: a menu of the machines the
// channel may use, online first, with the machine page and all-machines entries.

#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/control/control_agent.gen.h"
#include "core/i18n/translator.h"

namespace talemo::ui {
class AppIcon;
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class MachineTerminalSession;

// A small round dot: the online colour, or ink step 5.
class TerminalDot : public QWidget {
public:
    explicit TerminalDot(qreal size, QWidget* parent = nullptr);
    void setOnline(bool online);
    bool online() const { return online_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal size_;
    bool online_ = false;
};

// The machine button of the lead and of the tab's intro: the machine's system icon, its name, its online
// dot and a caret.
class TerminalMachineButton : public QWidget {
public:
    struct Look {
        int height;
        int padLeft;
        int padRight;
        int spacing;   // between the icon, the name and the dot
        int caretGap;  // between the dot and the caret
        int icon;
        qreal nameSize;
        int nameWeight;
        int nameCap;
        bool upDown;  // the up-and-down caret (the intro) or the down caret (the lead)
    };
    TerminalMachineButton(const Look& look, const QString& key, const QString& nameKey, QWidget* parent);
    // `listed`: the machine as listed (its system and link), when it is.
    void setMachine(const QString& name, const std::optional<contracts::MachinePayload>& listed);
    ui::ChromeButton* button() const { return button_; }
    ui::TextBox* name() const { return name_; }

private:
    ui::ChromeButton* button_;
    ui::AppIcon* os_;
    ui::TextBox* name_;
    TerminalDot* dot_;
};

struct TerminalPickerOptions {
    std::vector<contracts::MachinePayload> machines;
    std::function<void()> onAllMachines;  // none: no all-machines entry
    std::function<void(const QString&)> onPick;
    std::optional<QString> current;
    bool locked = false;
    std::function<void()> onMachinePage;  // none: no machine-page entry
};
// Opens the picker anchored to a rectangle on screen.
void showTerminalMachines(QWidget* context, const QRectF& anchor, TerminalPickerOptions options,
                          const i18n::Translator& tr);

class TerminalSessionLead : public QWidget {
public:
    struct Inputs {
        QString name;
        QString words;
        std::optional<contracts::MachinePayload> listed;  // the listed machine with the session's id
        std::vector<contracts::MachinePayload> machines;  // the channel's machines, removed ones included
        std::optional<QString> agentId;
        bool locked = false;
        std::function<void(const QString&)> onPick;
        std::function<void(const QString&)> onMachinePage;  // none: no machine page from here
        std::function<void()> onAllMachines;
        i18n::Translator tr;
    };
    explicit TerminalSessionLead(QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

    // The lead's width in the header's layout.
    static double widthOf(const QString& name, const QString& words);
    // Whether the header shows a lead for the session.
    static bool shown(const MachineTerminalSession* session);

private:
    void openPicker();
    Inputs in_;
    TerminalMachineButton* machine_;
    ui::TextBox* words_;
};

}  // namespace talemo::control
