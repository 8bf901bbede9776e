#include "features/invites/invite_providers.h"

#include <memory>

#include "core/net/ops/member_ops.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/friends/direct_chats_controller.h"

namespace talemo::invites {

namespace {

QCoro::Task<contracts::InvitePreviewPayload> resolvePreview(state::Ref ref, QString code) {
    // Served from memory for a while even after the dialog that asked for it closed.
    using Preview = state::AsyncValue<contracts::InvitePreviewPayload>;
    const state::ProviderSubscription kept =
        ref.container().listen(invitePreviewProvider(code), [](const Preview*, const Preview&) {});
    std::shared_ptr<state::ClockTimer> timer =
        ref.read(state::clockProvider)->createTimer([kept] { kept.close(); });
    timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(previewKeptFor));
    ref.onDispose([timer, kept] {
        timer->stop();
        kept.close();
    });
    auto resolving = ref.read(net::memberOpsProvider).resolveInvite(std::move(code));
    co_return co_await std::move(resolving);
}

QCoro::Task<contracts::MemberJoinMethodPayload> loadJoinMethod(state::Ref ref, JoinMethodKey key) {
    auto loading = ref.read(net::memberOpsProvider).memberJoinMethod(key.first, key.second);
    co_return co_await std::move(loading);
}

}  // namespace

const state::AsyncProviderFamily<contracts::InvitePreviewPayload, QString> invitePreviewProvider(
    "invitePreviewProvider", &resolvePreview, state::Disposal::autoDispose);

const state::AsyncProviderFamily<contracts::MemberJoinMethodPayload, JoinMethodKey> memberJoinMethodProvider(
    "memberJoinMethodProvider", &loadJoinMethod, state::Disposal::autoDispose);

QCoro::Task<> sendInviteToUser(state::ProviderContainer& graph, QString link, QString userId) {
    // The send belongs to the account: it ends when the container goes (the messages controller is one of
    // its keep-alive controllers).
    const state::Owner owner(graph.ownerToken());
    auto opening =
        state::owned(owner, graph.read(friends::directChatsProvider.notifier()).startDm(std::move(userId)));
    const contracts::DmPayload dm = co_await opening;
    auto sending = graph.read(conversations::messagesControllerProvider.notifier())
                       .sendMessageTo(dm.conversationId, std::move(link));
    co_await std::move(sending);
}

}  // namespace talemo::invites
