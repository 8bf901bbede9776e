#pragma once

// The pure rules of the remote terminal: how pasted text is cleaned, how input is cut for the wire, where
// an unfinished UTF-8 sequence starts, the words of an end and of a refusal, the colour theme, the short
// duration words, which machines a control channel may use and in which channel a machine's terminal opens.

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control_agent.gen.h"
#include "core/i18n/translator.h"
#include "features/control/machine_terminal/terminal_model.h"

namespace talemo::contracts {
struct ServerDetailPayload;
}

namespace talemo::control {

struct ControlSteps;

// Why a shell ended: "exit" (with the exit code when the server sent one), "closed", "link", "access",
// "gone", "socket", "refused" (with the server's text) or a reason the server named.
struct TerminalEnd {
    QString reason;
    std::optional<int> code;
    std::optional<QString> error;
    bool operator==(const TerminalEnd&) const = default;
};

// Pasted text as it may reach the remote program: the bracketed-paste markers ESC[200~ and ESC[201~ taken
// out first, then every ESC, every C0 control but TAB, CR and LF, DEL and every C1 control (U+0080 to
// U+009F); CR LF, LF and CR each become one CR.
QString cleanPaste(const QString& text);

// How many bytes at the end of `bytes` are the start of a UTF-8 sequence still waiting for the rest (0 to
// 3); such a tail is held back until the next bytes come.
int unfinishedUtf8Tail(const QByteArray& bytes);

// Words for an end, and for a refused open with the server's text.
QString terminalEndWords(const i18n::Translator& tr, const TerminalEnd& end);
QString terminalRefusal(const i18n::Translator& tr, const std::optional<QString>& error);
// An end other than "exit" and "closed": the end strip warns.
bool terminalEndAlarming(const TerminalEnd& end);

// Short words for a duration in seconds: under a minute, minutes, or hours and minutes.
QString terminalSpan(const i18n::Translator& tr, std::int64_t seconds);

// The colours of the terminal view.
struct TerminalTheme {
    bool dark = true;
    QRgb background = 0;
    QRgb foreground = 0;
    QRgb cursor = 0;
    QRgb selection = 0;
    QRgb searchHit = 0;
    QRgb searchHitCurrent = 0;
    QRgb searchHitText = 0;
    std::array<QRgb, 16> ansi{};
    bool operator==(const TerminalTheme&) const = default;

    // A cell colour (0 default, palette index, direct colour) as drawn; `foreground` picks the default.
    QRgb colourOf(std::uint32_t colour, bool foreground) const;
};
TerminalTheme terminalThemeOf(const ControlSteps& steps);

// The machines a control channel may use: those not lent to any channel in particular (no list) and those
// lent to it, in their order.
std::vector<contracts::MachinePayload> machinesOfControl(
    const std::vector<contracts::MachinePayload>& machines, const QString& channelId);
// The machines of the picker: removed ones left out, online first, then by the lower-cased name.
std::vector<contracts::MachinePayload> terminalPickerOrder(std::vector<contracts::MachinePayload> machines);

// What machineTerminalControl reads.
struct TerminalChannelInputs {
    bool terminalFeature = false;                                  // the gateway announced "controlTerminal"
    std::shared_ptr<const contracts::ServerDetailPayload> detail;  // the open server
    QString serverId;
    std::optional<QString> shownChannel;  // the channel of the main view
    bool manageControl = false;           // the user holds "manage_control" in the server
    // Whether the user holds the terminal right on a control channel (its rights as loaded; unknown
    // channels count as not held unless `manageControl`).
    std::function<bool(const QString& channelId)> mayUseTerminal;
};
// The control channel in which a terminal on `machine` opens: the shown channel when the machine may be
// used there, else the first control channel (in the server's order) the machine is lent to where the user
// may open terminals; none when there is no such channel.
std::optional<QString> machineTerminalControl(const TerminalChannelInputs& in,
                                              const contracts::MachinePayload& machine);

}  // namespace talemo::control
