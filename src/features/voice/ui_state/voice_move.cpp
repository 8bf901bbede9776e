#include "features/voice/ui_state/voice_move.h"

#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/permissions/permissions.h"
#include "core/state/provider_container.h"
#include "features/servers/servers_controller.h"

namespace talemo::voice {

bool voiceMoveSupported(const net::GatewayPort* gateway) {
    return gateway && gateway->hasFeature(QStringLiteral("voiceMove"));
}

std::vector<contracts::ChannelPayload> voiceMoveTargets(const contracts::ServerDetailPayload* server,
                                                        const std::optional<QString>& actorId,
                                                        const std::optional<QString>& currentChannelId) {
    std::vector<contracts::ChannelPayload> out;
    if (!server) return out;
    for (const auto& channel : server->channels) {
        if (currentChannelId && channel.id == *currentChannelId) continue;
        if (permissions::canMoveInto(server, actorId, channel)) out.push_back(channel);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    return out;
}

bool voiceDropAllowed(const contracts::ServerDetailPayload* server, const std::optional<QString>& actorId,
                      const VoiceMoveDrag& drag, const contracts::ChannelPayload& channel) {
    if (channel.id == drag.fromChannelId) return false;
    return permissions::canMoveInto(server, actorId, channel);
}

QString voiceMoveRefusalKey(const std::exception_ptr& error) {
    const QString text = net::refusalCode(error);
    static constexpr std::pair<const char*, const char*> rules[] = {
        {"voice_move_unsupported", i18n::trKey("voice.move.oldClient")},
        {"Not connected", i18n::trKey("voice.move.notConnected")},
        {"Not in a voice channel", i18n::trKey("voice.move.notInVoice")},
        {"Target has no access", i18n::trKey("voice.move.noAccess")},
        {"voice_move_hidden_members", i18n::trKey("voice.move.hiddenMembers")},
        {"equal or higher role", i18n::trKey("voice.move.rank")},
        {"server owner", i18n::trKey("voice.move.rank")},
        {"Missing permission", i18n::trKey("voice.move.denied")},
    };
    for (const auto& [phrase, key] : rules)
        if (text.contains(QLatin1String(phrase), Qt::CaseSensitive)) return QLatin1String(key);
    return QLatin1String(i18n::trKey("voice.move.failed"));
}

QCoro::Task<> moveVoiceMemberFromUi(state::ProviderContainer* graph, VoiceMoveToaster toast,
                                    QString channelId, QString serverId, QString userId) {
    const auto& log = logging::AppLogger::root();
    log.info(QStringLiteral("voice.move.request user=%1 to=%2").arg(userId, channelId));
    // Read before the wait: the container may be gone (an account switch) when the answer comes.
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    std::exception_ptr failure;
    try {
        auto moving = graph->read(servers::serverMembersProvider.notifier())
                          .moveVoiceMember(serverId, userId, channelId);
        co_await std::move(moving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    const QString key = voiceMoveRefusalKey(failure);
    log.warning(QStringLiteral("voice.move.refused user=%1 key=%2").arg(userId, key));
    // The toaster checks that the widget it shows on still lives.
    if (toast) toast(tr.t(key));
}

std::optional<QString> viewAfterMove(const QString& previousId, const QString& newId,
                                     const std::optional<QString>& viewedId) {
    if (viewedId && *viewedId == previousId) return newId;
    return std::nullopt;
}

}  // namespace talemo::voice
