#pragma once

// Plugs the folder screens into the shell: the folder tabs of the home sidebar, the rail folder's menu and
// settings, and the direct-chat folder editor.

namespace talemo::folders {

void registerFolderScreens();

}  // namespace talemo::folders
