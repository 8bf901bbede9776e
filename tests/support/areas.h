#pragma once

// The operation areas of one gateway port, reached the way features reach them: through the providers of a
// container whose gatewayPortProvider is the port under test (the real client or the fake).

#include <memory>

#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/ai_ops.h"
#include "core/net/ops/bootstrap_ops.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/ops/control_card_ops.h"
#include "core/net/ops/control_ops.h"
#include "core/net/ops/direct_chat_ops.h"
#include "core/net/ops/gif_ops.h"
#include "core/net/ops/machine_ops.h"
#include "core/net/ops/media_ops.h"
#include "core/net/ops/member_ops.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/notification_ops.h"
#include "core/net/ops/people_ops.h"
#include "core/net/ops/reaction_ops.h"
#include "core/net/ops/scenario_ops.h"
#include "core/net/ops/server_ops.h"
#include "core/net/ops/sticker_ops.h"
#include "core/net/ops/voice_ops.h"
#include "core/net/ops/webhook_ops.h"
#include "core/net/ops/workshop_ops.h"
#include "core/state/provider_container.h"

namespace talemo::test {

class Areas {
public:
    explicit Areas(std::shared_ptr<net::GatewayPort> port)
        : container_(std::make_shared<state::ProviderContainer>(
              std::vector{net::gatewayPortProvider.overrideWithValue(std::move(port))})) {}

    state::ProviderContainer& container() const { return *container_; }

    net::MessageOps messages() const { return container_->read(net::messageOpsProvider); }
    net::ReactionOps reactions() const { return container_->read(net::reactionOpsProvider); }
    net::DirectChatOps directChats() const { return container_->read(net::directChatOpsProvider); }
    net::PeopleOps people() const { return container_->read(net::peopleOpsProvider); }
    net::ServerOps servers() const { return container_->read(net::serverOpsProvider); }
    net::MemberOps members() const { return container_->read(net::memberOpsProvider); }
    net::NotificationOps notifications() const { return container_->read(net::notificationOpsProvider); }
    net::MediaOps media() const { return container_->read(net::mediaOpsProvider); }
    net::StickerOps stickers() const { return container_->read(net::stickerOpsProvider); }
    net::AiOps ai() const { return container_->read(net::aiOpsProvider); }
    net::VoiceOps voice() const { return container_->read(net::voiceOpsProvider); }
    net::CallRoomOps callRooms() const { return container_->read(net::callRoomOpsProvider); }
    net::GifOps gifs() const { return container_->read(net::gifOpsProvider); }
    net::ControlOps controls() const { return container_->read(net::controlOpsProvider); }
    net::ControlCardOps controlCards() const { return container_->read(net::controlCardOpsProvider); }
    net::ScenarioOps scenarios() const { return container_->read(net::scenarioOpsProvider); }
    net::MachineOps machines() const { return container_->read(net::machineOpsProvider); }
    net::WorkshopOps workshop() const { return container_->read(net::workshopOpsProvider); }
    net::WebhookOps webhooks() const { return container_->read(net::webhookOpsProvider); }
    net::BootstrapOps bootstrap() const { return container_->read(net::bootstrapOpsProvider); }

private:
    std::shared_ptr<state::ProviderContainer> container_;
};

}  // namespace talemo::test
