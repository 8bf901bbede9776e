#include <QVBoxLayout>
#include <QWidget>

#include "features/messages/list/message_list_screens.h"
#include "features/shell/shell_slots.h"

namespace talemo::messages {

namespace {

// A plain conversation area: the message list above the composer.
QWidget* makeArea(state::ProviderContainer& graph, shell::ShellSlotArgs args, const QString& section,
                  const QString& key, QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(key);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    args.section = section;
    column->addWidget(shell::makeShellSlot(shell::ShellSlot::messageList, graph, args, area), 1);
    column->addWidget(shell::makeShellSlot(shell::ShellSlot::composer, graph, args, area), 0);
    return area;
}

}  // namespace

void registerInterimChatAreas() {
    shell::setShellSlotMaker(
        shell::ShellSlot::chatArea,
        [](state::ProviderContainer& graph, const shell::ShellSlotArgs& args, QWidget* parent) {
            return makeArea(graph, args, QStringLiteral("channel"), QStringLiteral("chat:") + args.channelId,
                            parent);
        });
    shell::setShellSlotMaker(
        shell::ShellSlot::dmChatArea,
        [](state::ProviderContainer& graph, const shell::ShellSlotArgs& args, QWidget* parent) {
            return makeArea(graph, args, QStringLiteral("dm"),
                            QStringLiteral("dm-chat:") + args.conversationId, parent);
        });
}

}  // namespace talemo::messages
