#pragma once

// One machine's page in the server settings: it watches the server's machines and the machine's page
// state (which starts the live samples and the first history) and shows the desktop page of the machine,
// or why it cannot ("machines.gone", "machines.failed.forbidden", "common.loading") with the back link.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "features/control/machines/machine_page.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class ChromeButton;
}

namespace talemo::control {

class MachinePageView : public ui::Screen {
public:
    // `onTerminal` opens a terminal on the machine in a control channel; without it the page has no
    // terminal button.
    using OpenTerminal = std::function<void(const QString& channelId, const QString& agentId)>;
    MachinePageView(QString serverId, QString agentId, std::function<void()> onBack,
                    QWidget* parent = nullptr, OpenTerminal onTerminal = {});
    ~MachinePageView() override;

    const QString& agentId() const { return agentId_; }

protected:
    void refresh() override;

private:
    void startRename();
    void saveRename();
    void openMenu();
    void removeMachine();
    void flip(const QString& channelId, bool on);
    // The phone column (the mobile shell's scope): built once, filled on each refresh.
    void buildPhone(QVBoxLayout* column);
    void refreshPhone(const contracts::MachinePayload& m, const MachinePageState& page, bool manage,
                      std::int64_t now, const i18n::Translator& tr);
    void renameByDialog();
    ui::ChromeButton* backLink(QWidget* parent, const i18n::Translator& tr);

    struct Parts;
    QString serverId_;
    QString agentId_;
    std::function<void()> onBack_;
    OpenTerminal onTerminal_;
    std::unique_ptr<Parts> parts_;
    bool phone_ = false;
};

}  // namespace talemo::control
