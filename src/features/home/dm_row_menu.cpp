#include "features/home/dm_row_menu.h"

#include "core/i18n/translator.h"

namespace talemo::home {

using ui::AppIconName;

QString dmRowActionName(DmRowAction action) {
    switch (action) {
        case DmRowAction::pin:
            return QStringLiteral("pin");
        case DmRowAction::unpin:
            return QStringLiteral("unpin");
        case DmRowAction::mute:
            return QStringLiteral("mute");
        case DmRowAction::unmute:
            return QStringLiteral("unmute");
        case DmRowAction::read:
            return QStringLiteral("read");
        case DmRowAction::unread:
            return QStringLiteral("unread");
        case DmRowAction::archive:
            return QStringLiteral("archive");
        case DmRowAction::unarchive:
            return QStringLiteral("unarchive");
        case DmRowAction::delete_:
            return QStringLiteral("delete");
        case DmRowAction::addToFolder:
            return QStringLiteral("addToFolder");
        case DmRowAction::removeFromFolder:
            return QStringLiteral("removeFromFolder");
        case DmRowAction::poke:
            return QStringLiteral("poke");
        case DmRowAction::localNick:
            return QStringLiteral("localNick");
        case DmRowAction::block:
            return QStringLiteral("block");
        case DmRowAction::unblock:
            return QStringLiteral("unblock");
    }
    return {};
}

QString dmRowActionText(DmRowAction action) {
    return QStringLiteral("DmRowAction.") + dmRowActionName(action);
}

namespace {

DmMenuEntry muteEntry(const DmRowFacts& f) {
    if (f.muted) return {DmRowAction::unmute, i18n::trKey("chat.action.unmute"), false, AppIconName::bell};
    return {DmRowAction::mute, i18n::trKey("chat.action.mute"), true, AppIconName::bellSlashFill};
}

}  // namespace

std::vector<DmMenuEntry> dmMenuEntries(const DmRowFacts& f) {
    if (f.system) return {muteEntry(f)};
    std::vector<DmMenuEntry> out;
    if (!f.archived) {
        out.push_back(f.pinned ? DmMenuEntry{DmRowAction::unpin, i18n::trKey("chat.action.unpin"), false,
                                             AppIconName::pushPinSlash}
                               : DmMenuEntry{DmRowAction::pin, i18n::trKey("chat.action.pin"), false,
                                             AppIconName::pin});
    }
    out.push_back(muteEntry(f));
    if (f.foldersLoaded) {
        out.push_back(
            {DmRowAction::addToFolder, i18n::trKey("folders.addTo"), true, AppIconName::folderSimplePlus});
    }
    if (f.inFolder) {
        out.push_back({DmRowAction::removeFromFolder, i18n::trKey("folders.removeFrom"), false,
                       AppIconName::folderMinus});
    }
    out.push_back(f.unread ? DmMenuEntry{DmRowAction::read, i18n::trKey("chat.menu.markRead"), false,
                                         AppIconName::envelopeOpen}
                           : DmMenuEntry{DmRowAction::unread, i18n::trKey("chat.menu.markUnread"), false,
                                         AppIconName::envelopeSimple});
    out.push_back(f.archived ? DmMenuEntry{DmRowAction::unarchive, i18n::trKey("chat.menu.unarchive"), false,
                                           AppIconName::trayArrowUp}
                             : DmMenuEntry{DmRowAction::archive, i18n::trKey("chat.menu.archive"), false,
                                           AppIconName::archive});
    if (f.isFriend)
        out.push_back({DmRowAction::poke, i18n::trKey("poke.action"), false, AppIconName::handPointing});
    out.push_back(
        {DmRowAction::localNick, i18n::trKey("member.localNickname"), false, AppIconName::pencilSimple});
    if (f.canBlock) {
        out.push_back(f.blocked ? DmMenuEntry{DmRowAction::unblock, i18n::trKey("member.unblock"), false,
                                              AppIconName::prohibit, false, true}
                                : DmMenuEntry{DmRowAction::block, i18n::trKey("member.block"), false,
                                              AppIconName::prohibit, true, true});
    }
    out.push_back({DmRowAction::delete_, i18n::trKey("chat.menu.delete"), false, AppIconName::trash, true,
                   !f.canBlock});
    return out;
}

}  // namespace talemo::home
