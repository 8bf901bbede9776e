#pragma once

// The terminal tab of a control screen: the machines the channel may use, the intro with the machine
// button and the open button, the live terminal view with its end strip and the starting cover, and the
// words of a refusal or a failed list. It reads the screen's session and opens shells through it.

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/control/machines/server_machines.h"
#include "shared/widgets/kit/screen.h"

class QGraphicsOpacityEffect;
class QVBoxLayout;

namespace talemo::ui {
class AppButton;
class AppIcon;
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class MachineTerminalSession;
class TerminalMachineButton;
class TerminalView;

class MachineTerminalTab : public ui::Screen {
public:
    struct Inputs {
        QString serverId;
        QString channelId;
        ServerMachinesKey machines;  // whose machines list the tab shows
        std::shared_ptr<MachineTerminalSession> session;
        std::optional<QString> preferred;
        std::function<void(const QString&)> onPick;
        std::function<void()> onOpenMachines;  // none: the user may not see the server's machines
    };
    explicit MachineTerminalTab(Inputs inputs, QWidget* parent = nullptr);
    ~MachineTerminalTab() override;

    // The preferred machine changed (picked, or asked for by another screen).
    void setPreferred(std::optional<QString> preferred);
    // Gives the keyboard back to a live shell's view (after another window was in front of it).
    void focusTerminal();
    TerminalView* view() const;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<contracts::MachinePayload> visibleMachines() const;
    std::optional<contracts::MachinePayload> shownMachine(
        const std::vector<contracts::MachinePayload>& visible) const;
    void openShown();
    void secondary(QPoint global);
    void buildIntro();
    void buildLive();
    void refreshIntro(const std::optional<contracts::MachinePayload>& machine,
                      const std::vector<contracts::MachinePayload>& visible);
    void refreshLive(const std::optional<contracts::MachinePayload>& machine);
    void sessionChanged();

    Inputs in_;
    int listener_ = 0;
    QVBoxLayout* column_;
    ui::TextBox* words_ = nullptr;
    // intro
    QWidget* intro_ = nullptr;
    TerminalMachineButton* pick_ = nullptr;
    ui::AppButton* open_ = nullptr;
    QWidget* away_ = nullptr;
    ui::TextBox* awayText_ = nullptr;
    ui::TextBox* account_ = nullptr;
    ui::TextBox* failure_ = nullptr;
    // live
    QWidget* live_ = nullptr;
    QWidget* strip_ = nullptr;
    ui::AppIcon* stripIcon_ = nullptr;
    ui::TextBox* stripWords_ = nullptr;
    ui::AppButton* again_ = nullptr;
    QWidget* stack_ = nullptr;
    QPointer<TerminalView> view_;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QWidget* cover_ = nullptr;
    ui::TextBox* coverText_ = nullptr;
    std::uint64_t viewModel_ = 0;
    bool alarming_ = false;
};

}  // namespace talemo::control
