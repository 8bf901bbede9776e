#include "features/control/machine_terminal/screens/control_terminal_host.h"

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/permissions/permissions.h"
#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/machine_terminal/machine_terminal_session.h"
#include "features/control/machine_terminal/screens/machine_terminal_tab.h"
#include "features/control/machine_terminal/screens/terminal_lead.h"
#include "features/control/machine_terminal/terminal_rules.h"
#include "features/control/machines/screens/machine_kit.h"
#include "features/control/machines/server_machines.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::control {

struct ControlTerminalHost::Machines {
    ServerMachinesKey key;
    std::vector<contracts::MachinePayload> ofChannel;  // removed ones included
    bool mayView = false;
};

ControlTerminalHost::ControlTerminalHost(QWidget* owner, state::ProviderContainer& container,
                                         QString serverId, QString channelId, std::function<void()> changed)
    : owner_(owner),
      container_(&container),
      serverId_(std::move(serverId)),
      channelId_(std::move(channelId)),
      changed_(std::move(changed)) {}

ControlTerminalHost::~ControlTerminalHost() {
    tick_.reset();
    machinesWatch_.close();
    if (session_) {
        session_->unlisten(listener_);
        session_->dispose();
    }
}

ControlTerminalHost::Machines ControlTerminalHost::machines() const {
    Machines out;
    const net::GatewayConnectionState gateway = container_->read(net::gatewayConnectionProvider);
    const servers::DetailPtr detail = container_->read(servers::activeServerDetailProvider);
    const std::optional<QString> self = container_->read(accounts::selfUserIdProvider);
    out.mayView = detail && permissions::canViewMachines(detail.get(), self);
    out.key.serverId = serverId_;
    // Without the server-wide right, a server that lends machines lists only those of this channel.
    if (gateway.features.contains(QStringLiteral("machineRights")) && !out.mayView)
        out.key.controlId = channelId_;
    const MachinesState s = container_->read(serverMachinesProvider(out.key));
    out.ofChannel = machinesOfControl(s.machines, channelId_);
    return out;
}

std::function<void()> ControlTerminalHost::openMachinesList() const {
    QPointer<QWidget> owner(owner_);
    state::ProviderContainer* container = container_;
    const QString serverId = serverId_;
    return [owner, container, serverId] {
        if (owner)
            shell_slots::openShell(shell_slots::ShellOpener::roleSettings, *container, owner,
                                   {.serverId = serverId, .section = QStringLiteral("machines")});
    };
}

std::function<void(const QString&)> ControlTerminalHost::openMachinePage() const {
    QPointer<QWidget> owner(owner_);
    state::ProviderContainer* container = container_;
    const QString serverId = serverId_;
    return [owner, container, serverId](const QString& agentId) {
        if (owner)
            shell_slots::openShell(
                shell_slots::ShellOpener::roleSettings, *container, owner,
                {.serverId = serverId, .id = agentId, .section = QStringLiteral("machines")});
    };
}

void ControlTerminalHost::ensureSession() {
    if (session_) return;
    session_ = MachineTerminalSession::create(*container_);
    listener_ = session_->listen([this] { sessionChanged(); });
}

void ControlTerminalHost::sessionChanged() {
    if (changed_) changed_();
}

void ControlTerminalHost::setShown(bool shown) {
    shown_ = shown;
    if (shown) ensureSession();
    if (!shown) {
        tick_.reset();
        machinesWatch_.close();
        watched_.reset();
        return;
    }
    if (!tick_) {
        // The lead's time words move on while a shell is live.
        tick_ = ui::kitClock().createTimer([this] {
            if (shown_ && session_ && session_->phase() == TerminalPhase::live && changed_) changed_();
        });
        tick_->start(std::chrono::seconds(30), true);
    }
}

void ControlTerminalHost::take(const QString& machineId) {
    // A live or opening shell keeps its machine; a live one takes the keyboard again.
    if (session_ &&
        (session_->phase() == TerminalPhase::live || session_->phase() == TerminalPhase::opening)) {
        if (tab_) tab_->focusTerminal();
        return;
    }
    if (session_) session_->forget();
    machineId_ = machineId;
    if (tab_) tab_->setPreferred(machineId_);
}

void ControlTerminalHost::pick(const QString& machineId) {
    if (session_) session_->forget();
    machineId_ = machineId;
    if (tab_) tab_->setPreferred(machineId_);
    if (changed_) changed_();
}

void ControlTerminalHost::fillHeader(TerminalHeader::Inputs& in, QWidget* keysHint) {
    ensureSession();
    const i18n::Translator tr = container_->read(i18n::translatorProvider);
    const Machines m = machines();
    if (watched_ != m.key) {
        machinesWatch_.close();
        watched_ = m.key;
        machinesWatch_ = container_->listen(serverMachinesProvider(m.key), [this](const auto*, const auto&) {
            if (changed_) changed_();
        });
    }
    if (!lead_) {
        lead_ = new TerminalSessionLead(owner_);
        compact_ = new TerminalSessionLead(owner_);
        lead_->hide();
        compact_->hide();
        close_ = new ui::AppButton(
            tr.t("control.term.close"), {},
            machineButton(ui::AppButtonKind::outline, ui::AppButtonSize::compact, ui::AppIconName::x),
            owner_);
        close_->setObjectName(QStringLiteral("control-term-close"));
        close_->hide();
    }
    std::vector<QWidget*> actions;
    const TerminalPhase phase = session_->phase();
    if (phase == TerminalPhase::opening || phase == TerminalPhase::live) {
        close_->setLabel(tr.t("control.term.close"));
        std::weak_ptr<MachineTerminalSession> weak = session_;
        close_->setOnTap([weak] {
            if (auto s = weak.lock()) s->close();
        });
        actions.push_back(close_);
        in.actionsExtraWidth = close_->sizeHint().width() - 32;
    } else {
        close_->hide();
    }
    if (keysHint) actions.push_back(keysHint);
    in.actions = std::move(actions);
    if (!TerminalSessionLead::shown(session_.get())) {
        // A lead of no width: the header shows nothing beside the name.
        in.lead = lead_;
        in.leadWidth = 0;
        lead_->hide();
        compact_->hide();
        return;
    }
    std::optional<contracts::MachinePayload> listed;
    for (const auto& x : m.ofChannel)
        if (session_->agentId() && x.id == *session_->agentId()) listed = x;
    const QString name = listed ? listed->name : session_->machineName();
    const QString words = terminalLeadWords(tr, session_.get(), ui::kitClock().wallNowMs());
    TerminalSessionLead::Inputs li;
    li.name = name;
    li.words = words;
    li.listed = listed;
    li.machines = m.ofChannel;
    li.agentId = session_->agentId();
    li.locked = phase == TerminalPhase::opening || phase == TerminalPhase::live;
    li.onPick = [this](const QString& id) { pick(id); };
    if (m.mayView) {
        li.onAllMachines = openMachinesList();
        li.onMachinePage = openMachinePage();
    }
    li.tr = tr;
    TerminalSessionLead::Inputs compact = li;
    compact.words.clear();
    lead_->setInputs(std::move(li));
    compact_->setInputs(std::move(compact));
    in.lead = lead_;
    in.leadWidth = TerminalSessionLead::widthOf(name, words);
    in.compactLead = compact_;
    in.compactLeadWidth = TerminalSessionLead::widthOf(name, {});
}

QString ControlTerminalHost::tabKey() const {
    const Machines m = machines();
    return QStringLiteral("term|%1|%2").arg(m.key.controlId.value_or(QString())).arg(m.mayView);
}

QWidget* ControlTerminalHost::makeTab(QWidget* parent) {
    ensureSession();
    const Machines m = machines();
    MachineTerminalTab::Inputs in;
    in.serverId = serverId_;
    in.channelId = channelId_;
    in.machines = m.key;
    in.session = session_;
    in.preferred = machineId_;
    in.onPick = [this](const QString& id) { pick(id); };
    if (m.mayView) {
        in.onOpenMachines = openMachinesList();
    }
    auto* tab = new MachineTerminalTab(std::move(in), parent);
    tab_ = tab;
    return tab;
}

}  // namespace talemo::control
