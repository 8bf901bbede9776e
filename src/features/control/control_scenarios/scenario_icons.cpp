#include "features/control/control_scenarios/scenario_icons.h"

#include <utility>

namespace talemo::control {

using ui::AppIconName;

AppIconName controlEventIcon(const QString& event) {
    static const std::pair<const char*, AppIconName> kIcons[] = {
        {"on_button", AppIconName::handTap},
        {"on_call", AppIconName::flowArrow},
        {"on_schedule", AppIconName::clock},
        {"on_server_message", AppIconName::terminalWindow},
        {"on_ws_message", AppIconName::plugsConnected},
        {"on_webhook", AppIconName::arrowSquareIn},
        {"on_message", AppIconName::chatsCircle},
        {"on_reaction", AppIconName::emoji},
        {"on_voice", AppIconName::speakerHigh},
    };
    for (const auto& [code, icon] : kIcons)
        if (event == QLatin1String(code)) return icon;
    return AppIconName::flowArrow;
}

AppIconName controlNodeIcon(const QString& key) {
    static const std::pair<const char*, AppIconName> kIcons[] = {
        {"hand-tap", AppIconName::handTap},
        {"flow-arrow", AppIconName::flowArrow},
        {"clock", AppIconName::clock},
        {"terminal-window", AppIconName::terminalWindow},
        {"plugs-connected", AppIconName::plugsConnected},
        {"arrow-square-in", AppIconName::arrowSquareIn},
        {"globe-simple", AppIconName::globeSimple},
        {"git-branch", AppIconName::gitBranch},
        {"git-fork", AppIconName::gitFork},
        {"repeat", AppIconName::repeat},
        {"arrows-clockwise", AppIconName::arrowsClockwise},
        {"timer", AppIconName::timer},
        {"text-aa", AppIconName::textAa},
        {"brackets-curly", AppIconName::bracketsCurly},
        {"equals", AppIconName::equals},
        {"plus-minus", AppIconName::plusMinus},
        {"sign-out", AppIconName::signOut},
        {"chat-circle-text", AppIconName::chatCircleText},
        {"info", AppIconName::info},
        {"sign-in", AppIconName::signIn},
        {"users", AppIconName::friends},
        {"funnel", AppIconName::funnel},
        {"gauge", AppIconName::gauge},
        {"warning", AppIconName::warning},
        {"plugs", AppIconName::plugs},
        {"puzzle-piece", AppIconName::puzzlePiece},
        {"list-bullets", AppIconName::listBullets},
        {"chats-circle", AppIconName::chatsCircle},
        {"smiley", AppIconName::emoji},
        {"speaker-high", AppIconName::speakerHigh},
        {"trash", AppIconName::trash},
        {"checks", AppIconName::checks},
        {"squares-four", AppIconName::squaresFour},
        {"arrow-square-out", AppIconName::arrowSquareOut},
        {"folder-open", AppIconName::folderOpen},
        {"check-circle", AppIconName::checkCircle},
        {"folder-simple-plus", AppIconName::folderSimplePlus},
        {"copy", AppIconName::copy},
        {"arrows-left-right", AppIconName::arrowsLeftRight},
        {"file-text", AppIconName::fileText},
        {"cursor-text", AppIconName::cursorText},
        {"arrow-line-down", AppIconName::arrowLineDown},
        {"file-zip", AppIconName::fileZip},
        {"magnifying-glass", AppIconName::search},
        {"lock-key", AppIconName::lockKey},
        {"link", AppIconName::link},
        {"archive", AppIconName::archive},
        {"desktop", AppIconName::desktop},
        {"cpu", AppIconName::cpu},
        {"list", AppIconName::list},
        {"prohibit", AppIconName::prohibit},
        {"gear", AppIconName::gear},
        {"play", AppIconName::play},
        {"stop", AppIconName::stop},
        {"eye-slash", AppIconName::eyeSlash},
    };
    for (const auto& [name, icon] : kIcons)
        if (key == QLatin1String(name)) return icon;
    return AppIconName::cube;
}

}  // namespace talemo::control
