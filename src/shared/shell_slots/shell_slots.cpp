#include "shared/shell_slots/shell_slots.h"

#include <QWidget>
#include <iterator>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/provider_container.h"
#include "shared/widgets/placeholder_card.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::shell_slots {

namespace {

// Names in the order of the enumerations.
constexpr const char* kSlotNames[] = {"serverRail",
                                      "homeSidebar",
                                      "serverSidebar",
                                      "aiChatsSidebar",
                                      "sidebarVoiceSlot",
                                      "userPanel",
                                      "dmFolderTabs",
                                      "newDeviceCard",
                                      "voiceResumeCard",
                                      "reconnectOverlay",
                                      "guestStrip",
                                      "guestLeftCard",
                                      "callRoomWaitView",
                                      "friendsView",
                                      "safeCenter",
                                      "dmChatArea",
                                      "chatArea",
                                      "controlScreen",
                                      "voiceDiagnostics",
                                      "voiceCallView",
                                      "logsView",
                                      "aiChatScreen",
                                      "messageList",
                                      "composer",
                                      "safeBanner",
                                      "membersPanel",
                                      "dmProfilePanel",
                                      "voiceChatPanel",
                                      "friendsNowColumn",
                                      "sendRefusalToaster",
                                      "callRoomNoticeToaster",
                                      "platformNoticeBanner",
                                      "voiceErrorToaster",
                                      "pokeCardHost",
                                      "streamPipHost",
                                      "voiceLostRow",
                                      "notificationsInbox",
                                      "updateTopBarButton",
                                      "downloadTopBarButton",
                                      "railPins",
                                      "railCallRoom",
                                      "phoneVoiceChannel",
                                      "guestCardActions"};
static_assert(std::size(kSlotNames) == static_cast<std::size_t>(ShellSlot::guestCardActions) + 1);

constexpr const char* kOpenerNames[] = {"settings",
                                        "accountSwitcher",
                                        "profileEditor",
                                        "ownProfileCard",
                                        "emojiPanel",
                                        "roleSettings",
                                        "callRoomDialog",
                                        "inviteDialog",
                                        "controlSettings",
                                        "railFolderMenu",
                                        "railFolderSettings",
                                        "dmFolderSettings",
                                        "newDirectChat",
                                        "addFriend",
                                        "guestCallRoomCreate",
                                        "createServer",
                                        "joinServer",
                                        "newSelfChat",
                                        "newSafe",
                                        "createChannel",
                                        "createCategory",
                                        "renameCategory",
                                        "deleteCategory",
                                        "deleteChannel",
                                        "channelSettings",
                                        "renameServer",
                                        "deleteServer",
                                        "leaveServer",
                                        "serverIcon",
                                        "serverNotifications",
                                        "joinVoiceChannel",
                                        "duplicateControl",
                                        "controlBlockPick",
                                        "renameControl",
                                        "controlBlockMenu",
                                        "serverMuteMenu",
                                        "pinnedPanel",
                                        "messageSearch",
                                        "forwardDialog",
                                        "voiceParticipantMenu",
                                        "cameraOn",
                                        "screenSharePick",
                                        "streamFullscreen",
                                        "screenShareSettings",
                                        "phoneCallScreen",
                                        "startDmCall",
                                        "stickerSettings",
                                        "serverExpressions",
                                        "sessionsSettings",
                                        "newScenario",
                                        "scenarioRights",
                                        "scenarioEditor",
                                        "controlBlockSet"};
static_assert(std::size(kOpenerNames) == static_cast<std::size_t>(ShellOpener::controlBlockSet) + 1);

// Slots that fill an area of their own show a card naming the screen; the rest stay empty.
const char* placeholderTitleKey(ShellSlot slot) {
    switch (slot) {
        case ShellSlot::serverRail:
            return i18n::trKey("shell.slot.serverRail");
        case ShellSlot::homeSidebar:
            return i18n::trKey("shell.slot.homeSidebar");
        case ShellSlot::serverSidebar:
            return i18n::trKey("shell.slot.serverSidebar");
        case ShellSlot::aiChatsSidebar:
            return i18n::trKey("shell.slot.aiChatsSidebar");
        case ShellSlot::friendsView:
            return i18n::trKey("shell.slot.friendsView");
        case ShellSlot::safeCenter:
            return i18n::trKey("shell.slot.safeCenter");
        case ShellSlot::dmChatArea:
            return i18n::trKey("shell.slot.dmChatArea");
        case ShellSlot::chatArea:
            return i18n::trKey("shell.slot.chatArea");
        case ShellSlot::controlScreen:
            return i18n::trKey("shell.slot.controlScreen");
        case ShellSlot::voiceDiagnostics:
            return i18n::trKey("shell.slot.voiceDiagnostics");
        case ShellSlot::voiceCallView:
            return i18n::trKey("shell.slot.voiceCallView");
        case ShellSlot::phoneVoiceChannel:
            return i18n::trKey("shell.slot.phoneVoiceChannel");
        case ShellSlot::logsView:
            return i18n::trKey("shell.slot.logsView");
        case ShellSlot::aiChatScreen:
            return i18n::trKey("shell.slot.aiChatScreen");
        case ShellSlot::messageList:
            return i18n::trKey("shell.slot.messageList");
        case ShellSlot::composer:
            return i18n::trKey("shell.slot.composer");
        case ShellSlot::membersPanel:
            return i18n::trKey("shell.slot.membersPanel");
        case ShellSlot::dmProfilePanel:
            return i18n::trKey("shell.slot.dmProfilePanel");
        case ShellSlot::voiceChatPanel:
            return i18n::trKey("shell.slot.voiceChatPanel");
        case ShellSlot::friendsNowColumn:
            return i18n::trKey("shell.slot.friendsNowColumn");
        case ShellSlot::guestLeftCard:
            return i18n::trKey("shell.slot.guestLeftCard");
        case ShellSlot::callRoomWaitView:
            return i18n::trKey("shell.slot.callRoomWaitView");
        default:
            return nullptr;
    }
}

}  // namespace

QString shellSlotName(ShellSlot slot) {
    return QStringLiteral("shell-slot:") + QString::fromLatin1(kSlotNames[static_cast<int>(slot)]);
}

QString shellOpenerName(ShellOpener opener) {
    return QString::fromLatin1(kOpenerNames[static_cast<int>(opener)]);
}

ShellSlotMakers shellSlotMakers;
ShellOpeners shellOpeners;

QWidget* makeShellSlot(ShellSlot slot, state::ProviderContainer& graph, const ShellSlotArgs& args,
                       QWidget* parent) {
    if (QWidget* made = shellSlotMakers(slot, graph, args, parent)) return made;
    if (const char* titleKey = placeholderTitleKey(slot)) {
        return ui::makeNamedPlaceholderCard(shellSlotName(slot), titleKey, i18n::trKey("shell.slot.note"),
                                            parent);
    }
    auto* empty = new QWidget(parent);
    empty->setObjectName(shellSlotName(slot));
    empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    return empty;
}

void openShell(ShellOpener opener, state::ProviderContainer& graph, QWidget* from,
               const ShellSlotArgs& args) {
    if (shellOpeners.has(opener)) {
        shellOpeners(opener, graph, from, args);
        return;
    }
    logging::AppLogger::root().info(QStringLiteral("shell.open.unavailable: ") + shellOpenerName(opener));
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::notice;
    graph.read(ui::statusToastsProvider.notifier())
        .show(graph.read(i18n::translatorProvider).t("shell.opener.unavailable"), options);
}

namespace {
constexpr char kComposerChat[] = "talemoComposerChat";
}

void markComposerChat(QWidget* chat) {
    if (chat) chat->setProperty(kComposerChat, true);
}

QWidget* composerChatOf(QWidget* parent) {
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        if (w->property(kComposerChat).toBool()) return w;
        if (w->isWindow()) break;
    }
    return parent;
}

}  // namespace talemo::shell_slots
