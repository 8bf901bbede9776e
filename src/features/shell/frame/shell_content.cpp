#include "features/shell/frame/shell_content.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/friends/friends_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/frame/frame_metrics.h"
#include "features/shell/home_coin.h"
#include "features/shell/mobile_coins.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::shell {

using view::AppView;

// ---- Escape closes the chat

EscClosesChat::EscClosesChat(QString conversationId, QWidget* child, QWidget* parent)
    : QWidget(parent), conversationId_(std::move(conversationId)) {
    setObjectName(QStringLiteral("esc-closes-chat:") + conversationId_);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (child) box->addWidget(child);
    // A late handler: it sees an Escape only when no focused widget took it, and only of this window. The
    // route stops at the first late handler that takes a press, so one press closes once however many
    // wrappers exist.
    lateKeys_ = ui::HardwareKeyboard::addLate([self = QPointer<EscClosesChat>(this)](const QKeyEvent& key) {
        return self && ui::HardwareKeyboard::keyWindow() == self->window() && ui::isEscapeDown(key) &&
               self->close();
    });
}

EscClosesChat::~EscClosesChat() {
    ui::HardwareKeyboard::remove(lateKeys_);
}

bool EscClosesChat::close() {
    if (!isVisible() || platform::isMobileShell(this)) return false;
    if (!ui::lateEscapeIsFree(this)) return false;
    ui::Env* env = ui::findEnv(this);
    if (!env || !env->container()) return false;
    auto& graph = *env->container();
    const view::ViewState now = graph.read(view::viewControllerProvider);
    if (now.view != AppView::homeDm || now.dmId != conversationId_) return false;
    if (wishes().ask()) return true;
    logging::AppLogger::root().info(QStringLiteral("view.esc closes ") + conversationId_);
    graph.read(homeCoinProvider)->forget(conversationId_);
    auto& viewController = graph.read(view::viewControllerProvider.notifier());
    if (graph.read(mobileCoinsProvider).personal == PersonalSide::chats) {
        viewController.openFriends();
    } else {
        viewController.deselectDm(conversationId_);
    }
    return true;
}

// ---- missing direct chat

MissingDmResolver::MissingDmResolver(QString conversationId, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("missing-dm:") + conversationId);
    auto* box = new QVBoxLayout(this);
    auto* spinner = new ui::SpinningIcon(ui::AppIconName::circleNotch, ShellContentMetrics::spinner,
                                         ui::tokensOf(this).accent);
    spinner->setObjectName(QStringLiteral("missing-dm-spinner"));
    box->addWidget(spinner, 0, Qt::AlignCenter);
    QPointer<MissingDmResolver> self(this);
    // Started after the widget sits in its window, whose container it needs.
    state::scheduleMicrotask([self, conversationId]() {
        if (!self) return;
        ui::Env* env = ui::findEnv(self);
        if (!env || !env->container()) return;
        auto& graph = *env->container();
        auto task = [](QPointer<MissingDmResolver> self, state::ProviderContainer* graph,
                       QString id) -> QCoro::Task<> {
            // The placeholder waits for the account's list: the wait ends when either goes.
            auto& chats = graph->read(friends::directChatsProvider.notifier());
            auto listing =
                state::owned(state::Owner(self.data(), chats.aliveToken()), chats.ensureDmListed(id));
            const auto found = co_await listing;
            if (found) co_return;
            const view::ViewState now = graph->read(view::viewControllerProvider);
            if (now.view != AppView::homeDm || now.dmId != id) co_return;
            logging::AppLogger::root().warning(QStringLiteral("shell dm.resolve.failed: ") + id +
                                               QStringLiteral(" not in dms:list"));
            graph->read(view::viewControllerProvider.notifier()).openFriends();
        };
        const state::Owner owner(self.data());
        state::spawnFor(owner)(task(self, &graph, conversationId), QStringLiteral("shell dm.resolve"));
    });
}

// ---- centred placeholder

CenteredStub::CenteredStub(const QString& title, const QString& hint, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("centered-stub"));
    auto* box = new QVBoxLayout(this);
    box->addStretch(1);
    auto* head = new ui::TextBox(
        title,
        ui::TextStyle::of(ShellContentMetrics::title, 700).ink(ui::Ink::text).aligned(Qt::AlignHCenter));
    head->setObjectName(QStringLiteral("centered-stub-title"));
    box->addWidget(head, 0, Qt::AlignHCenter);
    if (!hint.isEmpty()) {
        box->addSpacing(ShellContentMetrics::hintGap);
        auto* note = new ui::TextBox(
            hint, ui::TextStyle::of(ShellContentMetrics::hint).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
        note->setObjectName(QStringLiteral("centered-stub-hint"));
        box->addWidget(note, 0, Qt::AlignHCenter);
    }
    box->addStretch(1);
}

// ---- content

namespace {

struct ContentChoice {
    QString key;
    shell_slots::ShellSlot slot = shell_slots::ShellSlot::friendsView;
    shell_slots::ShellSlotArgs args;
    bool escCloses = false;
    bool missing = false;
    bool stub = false;
    bool operator==(const ContentChoice& o) const { return key == o.key; }
};

struct OpenChannelInfo {
    QString type;
    QString name;
    bool found = false;
    bool operator==(const OpenChannelInfo&) const = default;
};

}  // namespace

ShellContent::ShellContent(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("shell-content"));
    // The choice depends on the view, the chat lists and the open server's channels; a change that keeps
    // the choice changes nothing on screen.
    watch(view::viewControllerProvider);
    watch(state::select(friends::friendsControllerProvider, [](const friends::FriendsState& s) {
        return std::pair(s.dms.size(), s.safes.size());
    }));
    watch(state::select(servers::serversControllerProvider,
                        [](const servers::ServersState& s) { return s.openServer; }));
    watch(servers::serverChannelsProvider);
    refresh();
}

void ShellContent::refresh() {
    const view::ViewState now = read(view::viewControllerProvider);
    ContentChoice choice;
    switch (now.view) {
        case AppView::homeFriends:
            choice.key = QStringLiteral("friends");
            break;
        case AppView::homeDm: {
            if (!now.dmId) {
                choice.key = QStringLiteral("friends");
                break;
            }
            const QString id = *now.dmId;
            enum class Where { safe, listed, missing };
            const Where where =
                read(state::select(friends::friendsControllerProvider, [id](const friends::FriendsState& s) {
                    for (const auto& safe : s.safes) {
                        if (safe.conversationId == id) return Where::safe;
                    }
                    for (const auto& dm : s.dms) {
                        if (dm.conversationId == id) return Where::listed;
                    }
                    return Where::missing;
                }));
            const QString peer =
                read(state::select(friends::friendsControllerProvider, [id](const friends::FriendsState& s) {
                    for (const auto& dm : s.dms) {
                        if (dm.conversationId == id) return QString(dm.user.id);
                    }
                    return QString();
                }));
            choice.escCloses = true;
            choice.args.conversationId = id;
            if (where == Where::safe) {
                choice.key = QStringLiteral("safe-center:") + id;
                choice.slot = shell_slots::ShellSlot::safeCenter;
                choice.args.id = id;
            } else if (where == Where::listed) {
                choice.key = QStringLiteral("dm:") + id;
                choice.slot = shell_slots::ShellSlot::dmChatArea;
                choice.args.userId = peer;
            } else {
                choice.key = QStringLiteral("missing-dm:") + id;
                choice.missing = true;
            }
            break;
        }
        case AppView::server: {
            if (!now.channelId) {
                choice.key = QStringLiteral("no-channel");
                choice.stub = true;
                break;
            }
            const QString channelId = *now.channelId;
            const OpenChannelInfo channel = read(state::select(
                servers::serverChannelsProvider, [channelId](const servers::ServerChannelsState& s) {
                    for (const auto& c : s.channels) {
                        if (c.id == channelId) return OpenChannelInfo{c.type, c.name, true};
                    }
                    return OpenChannelInfo{};
                }));
            choice.args.serverId = now.serverId.value_or(QString());
            choice.args.channelId = channelId;
            choice.args.name = channel.name;
            if (channel.found && channel.type == u"control") {
                choice.key = QStringLiteral("control:") + channelId;
                choice.slot = shell_slots::ShellSlot::controlScreen;
            } else if (channel.found && channel.type == u"voice" && now.diagnosticsOpen) {
                choice.key = QStringLiteral("voice-diagnostics:") + channelId;
                choice.slot = shell_slots::ShellSlot::voiceDiagnostics;
            } else if (channel.found && channel.type == u"voice") {
                choice.key = QStringLiteral("voice:") + channelId;
                choice.slot = shell_slots::ShellSlot::voiceCallView;
            } else {
                choice.key = QStringLiteral("chat:") + channelId;
                choice.slot = shell_slots::ShellSlot::chatArea;
            }
            break;
        }
        case AppView::logsView:
            choice.key = QStringLiteral("logs");
            choice.slot = shell_slots::ShellSlot::logsView;
            break;
        case AppView::aiChat:
            choice.key = QStringLiteral("ai");
            choice.slot = shell_slots::ShellSlot::aiChatScreen;
            break;
    }
    if (choice.key == key_ && shown_) return;
    key_ = choice.key;
    if (shown_) shown_->deleteLater();
    QWidget* next = nullptr;
    if (choice.stub) {
        const auto& env = ui::envOf(this);
        next = new CenteredStub(env.text(i18n::trKey("noChannelSelected")),
                                env.text(i18n::trKey("shellFrame.noChannelHint")), this);
    } else if (choice.missing) {
        next = new MissingDmResolver(choice.args.conversationId, this);
    } else {
        next = shell_slots::makeShellSlot(choice.slot, container(), choice.args, this);
    }
    if (choice.escCloses) next = new EscClosesChat(choice.args.conversationId, next, this);
    shown_ = next;
    next->setGeometry(rect());
    next->show();
}

void ShellContent::resizeEvent(QResizeEvent*) {
    if (shown_) shown_->setGeometry(rect());
}

}  // namespace talemo::shell
