#!/usr/bin/env python3
"""Writes src/shared/widgets/app_icon_data.inc (the SVG documents of the client's named icons) and
app_icon_names.inc (their names, one X(name) line each, for the AppIconName enumeration).

The glyphs are taken from the Phosphor icon family (npm package @phosphor-icons/core, MIT licence):
    npm install --no-save @phosphor-icons/core@2.1.1   (in any folder), then
    tools/icons/generate_icons.py <that folder>/node_modules/@phosphor-icons/core/assets
A name is the camel-case form of a Phosphor name ("arrowBendUpLeft" is arrow-bend-up-left; names ending in
"Fill" use the fill weight, in "Bold" the bold weight); ALIASES maps the names that are not Phosphor names.
OWN holds the two brand marks the family does not have.
"""
import pathlib
import re
import sys

NAMES = """archive arrowBendUpLeft arrowClockwise arrowCounterClockwise arrowDown arrowLeft arrowLineDown
arrowRight arrowSquareIn arrowSquareOut arrowUp arrowUpBold arrowUpRight arrowsClockwise arrowsDownUp arrowsIn
arrowsInLineVertical arrowsInSimple arrowsLeftRight arrowsOut arrowsOutLineVertical arrowsOutSimple at attach
bell bellFill bellOff bellSlashFill bookmarkSimple bookmarkSimpleFill bowlFood bowlFoodFill bracketsCurly brain
calendarBlank camera cameraPlus cameraRotate cameraSlash caretDown caretLeft caretRight caretUp caretUpDown
chatCircle chatCircleDots chatCircleText chatTeardropText chatText chatsCircle chatsCircleFill check checkBold
checkCircle checkCircleFill checks circleNotch clock clockCountdown clockCounterClockwise close code codeBlock
coins compass copy cornersIn cornersOut cpu crownSimple crownSimpleFill cube currencyDollar cursorText desktop
deviceMobile deviceRotate devices doorOpen dotsSixVertical dotsThree dotsThreeOutline dotsThreeVertical
downloadSimple ear emoji emojiFill envelopeOpen envelopeSimple equals export eye eyeFill eyeSlash
fastForwardFill file fileAudio fileText fileZip flag flowArrow folderMinus folderOpen folderSimple
folderSimpleFill folderSimplePlus folders friends funnel funnelSimple gauge gavel gear gearSix gif gitBranch
gitFork githubLogo globe globeSimple handPointing handTap hash headphones heartFill help hourglassMedium image
images infinity info keyboard lifebuoy lightning link linkBreak linkSimple linuxLogo list listBullets lock
lockKey lockKeyFill lockKeyOpen lockSimple lockSimpleFill logo members mic micSlash micSlashFill microphone
microphoneFill microphoneSlash minus minusCircle monitor monitorArrowUp monitorArrowUpFill moon moonFill
mouseSimple musicNote notePencil palette paperPlaneRightFill paperPlaneTilt paperPlaneTiltFill paperclip pause
pauseFill pencilLine pencilSimple phone phoneCallFill phoneDisconnect phoneFill phoneSlashFill phoneX
phoneXFill pin planet play playCircleFill playFill plugs plugsConnected plus plusCircle plusMinus prohibit
pulse pushPinFill pushPinSlash puzzlePiece quotes recordFill repeat rewindFill screenShare scroll
sealCheckFill search selectionAll send settings shareFat shareNetwork shieldCheck sidebarSimple signIn signOut
signalFull slidersHorizontal sparkle sparkleFill speaker speakerHigh speakerHighFill speakerSimpleHigh
speakerSimpleSlash speakerSlash square squaresFour stack star starFill steamLogo sticker stickerFill stop
stopCircleFill stopFill telegramLogo terminalWindow textAa textB textItalic textStrikethrough textUnderline
threads timer trash trayArrowUp twitchLogo uploadSimple user userCircle userCircleDashed userFill userGear
userMinus userPlus videoCamera videoCameraFill vkLogo warning warningCircle warningCircleFill warningFill
waveform wifiSlash windowsLogo x xCircleFill youtubeLogo""".split()

ALIASES = {
    "attach": "regular/paperclip-horizontal", "bellOff": "regular/bell-slash", "close": "regular/x",
    "emoji": "regular/smiley", "emojiFill": "fill/smiley-fill", "friends": "regular/users",
    "help": "regular/question", "members": "regular/users-three", "mic": "regular/microphone",
    "micSlash": "regular/microphone-slash", "micSlashFill": "fill/microphone-slash-fill",
    "search": "regular/magnifying-glass", "send": "regular/paper-plane-right", "settings": "regular/gear",
    "speaker": "regular/speaker-simple-high", "threads": "regular/threads-logo", "pin": "regular/push-pin",
    "phoneDisconnect": "regular/phone-disconnect", "screenShare": "regular/screencast",
    "sticker": "regular/sticker", "arrowUpBold": "bold/arrow-up-bold", "checkBold": "bold/check-bold",
    "export": "regular/export", "signalFull": "regular/cell-signal-full", "lightning": "regular/lightning",
}

# The brand marks the family lacks, drawn in their own view boxes.
OWN = {
    "logo": '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 28 20" fill="currentColor">'
            '<path d="M2,2H26a2,2,0,0,1,0,4H16V18a2,2,0,0,1-4,0V6H2A2,2,0,0,1,2,2Z"/></svg>',
    "vkLogo": '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="currentColor">'
              '<path d="M12.8,18C6.4,18,2.7,13.6,2.6,6.3H5.8C5.9,11.7,8.3,13.9,10.1,14.4V6.3h3v4.6'
              'c1.8-.2,3.7-2.3,4.3-4.6h3c-.5,2.8-2.5,4.9-4,5.7,1.5.7,3.8,2.5,4.7,5.9H17.8'
              'c-.7-2.2-2.5-3.9-4.7-4.2V18Z"/></svg>',
}


# Names that are C++ keywords get a trailing underscore in the enumeration.
KEYWORDS = {"export"}


def kebab(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "-", name).lower()


def source_of(name):
    if name in ALIASES:
        return ALIASES[name]
    if name.endswith("Fill"):
        return "fill/" + kebab(name)
    return "regular/" + kebab(name)


def main():
    assets = pathlib.Path(sys.argv[1])
    out = pathlib.Path(__file__).resolve().parents[2] / "src/shared/widgets/app_icon_data.inc"
    rows, missing = [], []
    for name in NAMES:
        if name in OWN:
            svg = OWN[name]
        else:
            path = assets / (source_of(name) + ".svg")
            if not path.exists():
                missing.append(name)
                continue
            svg = path.read_text().strip()
        rows.append(f'    R"svg({svg})svg",')
    if missing:
        sys.exit("no glyph for: " + " ".join(missing))
    out.write_text("// Generated by tools/icons/generate_icons.py from @phosphor-icons/core 2.1.1 (MIT). Do not edit.\n"
                   + "\n".join(rows) + "\n")
    (out.parent / "app_icon_names.inc").write_text(
        "// Generated by tools/icons/generate_icons.py. Do not edit.\n" + "".join(f"X({n + '_' if n in KEYWORDS else n})\n" for n in NAMES))
    print(f"{len(rows)} icons")


if __name__ == "__main__":
    main()
