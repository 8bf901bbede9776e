#include "features/folders/screens/folder_screens.h"

#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/folders/dm_folders_controller.h"
#include "features/folders/screens/folder_editor.h"
#include "features/folders/screens/folder_tabs.h"
#include "features/folders/screens/rail_folder_sheet.h"
#include "features/shell/rail/rail_folder_menu.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::folders {

void registerFolderScreens() {
    using shell_slots::ShellOpener;
    using shell_slots::ShellSlotArgs;
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::dmFolderTabs,
                                     [](state::ProviderContainer&, const ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new DmFolderTabs(parent); });
    shell::registerRailFolderOpeners();
    // The rail folder's settings are a sheet on the phone.
    shell_slots::shellOpeners.set(ShellOpener::railFolderSettings,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& args) {
                                      if (!from) return;
                                      if (platform::isMobileShell(from)) {
                                          showRailFolderSheet(from, args.id);
                                      } else {
                                          shell::showRailFolderSettings(from, args.id);
                                      }
                                  });
    shell_slots::shellOpeners.set(
        ShellOpener::dmFolderSettings,
        [](state::ProviderContainer& graph, QWidget* from, const ShellSlotArgs& args) {
            if (!from) return;
            std::optional<contracts::DmFolderPayload> folder;
            if (!args.id.isEmpty()) {
                for (const auto& f : graph.read(dmFoldersControllerProvider).folders) {
                    if (f.id == args.id) folder = f;
                }
                if (!folder) return;  // gone meanwhile
            }
            std::optional<QString> withChat;
            if (!args.conversationId.isEmpty()) withChat = args.conversationId;
            state::spawnFor(from)(showDmFolderEditor(QPointer<QWidget>(from), folder, withChat),
                                  QStringLiteral("folders.editor"));
        });
}

}  // namespace talemo::folders
