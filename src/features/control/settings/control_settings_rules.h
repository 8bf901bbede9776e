#pragma once

// The rules of the control settings that need no widget: which sections a user gets, the server host's
// cleaning, the parsing of a link connection's address, the failure texts of connection checks, the RCON
// games, quick-command labels and failures, and the webhook targets.

#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "core/json/json_fwd.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::contracts {
struct ControlPayload;
}  // namespace talemo::contracts

namespace talemo::control {

// ---- sections

// In the order of the navigation.
enum class ControlSettingsSection { connections, access, preview, quick, webhooks, cards, journal };

// "connections", "access", … (the key of the section's navigation item).
QString sectionName(ControlSettingsSection section);
// The section of a name; none for an unknown one.
std::optional<ControlSettingsSection> sectionOf(const QString& name);
// The translation keys of a section's title and note.
const char* sectionTitleKey(ControlSettingsSection section);
const char* sectionNoteKey(ControlSettingsSection section);
// The sections listed for the server's features and the control (none: not loaded): connections and
// access always; preview, cards and journal with their feature, a loaded control and "control_manage";
// quick for a loaded control with a quick-command list and "control_manage"; webhooks with the feature.
std::vector<ControlSettingsSection> controlSettingsSections(const QSet<QString>& features,
                                                            const contracts::ControlPayload* control);
// The access section edits rights rows when the control has a rights list (even an empty one).
bool rightsSection(ControlSettingsSection section, const contracts::ControlPayload* control);
// Nobody besides the owner may see the control: its rights list is empty, or without one every access row
// is "none" (false when neither is there).
bool nobodySees(const contracts::ControlPayload& control);

// ---- hosts and addresses

// A hostile text is at most this long and holds no control character.
inline constexpr int kMaxHostLength = 255;
bool plainHostText(const QString& text);

struct CleanHost {
    QString host;
    std::optional<int> port;  // the port cut off the text
    bool operator==(const CleanHost&) const = default;
};
// The server host typed or pasted: trimmed, one leading scheme and any path dropped, and a port after a
// single colon (or after a bracketed IPv6 address) cut off.
CleanHost cleanServerHost(const QString& text);

struct ConnAddress {
    std::optional<QString> host;
    bool valid = false;
    std::optional<int> port;
    std::optional<bool> tls;  // from a web or socket scheme
    bool operator==(const ConnAddress&) const = default;
};
// A link connection's address: an optional http(s)/ws(s) scheme, a host (a bracketed IPv6 address keeps its
// brackets) and an optional port; no path, no white space.
ConnAddress parseConnAddress(const QString& text);

// ---- connection checks

// The advice of a check's error ("reason — advice"): none without " — ".
std::optional<QString> failAdvice(const std::optional<QString>& error);
// The text with its first character upper-cased; none for none or empty.
std::optional<QString> sentenceOf(const std::optional<QString>& text);
// The hint line under a failed check: the wrong-password and no-answer reasons get their own texts, any
// other the advice as a sentence (none without one).
std::optional<QString> failHint(const i18n::Translator& tr, const std::optional<QString>& error,
                                const QString& egressText,
                                const QString& protocol = QStringLiteral("battleye"));

// ---- RCON games

// "source" for the source protocol, else "reforger" with logout, else "arma".
QString rconGameOf(const QString& protocol, bool logout);
// reforger 19999, source 25575, arma (and any other) 2306.
int rconDefaultPort(const QString& game);
// "source" for the game "source", else "battleye".
QString rconProtocolOfGame(const QString& game);

// ---- quick commands

inline constexpr int kQuickCommandsMax = 20;
inline constexpr int kQuickLabelMax = 40;
inline constexpr int kQuickCommandMax = 500;
// A label proposed for a console line: its first line, at most 24 characters (else 23 and "…").
QString quickLabelOf(const QString& text);
// The label as saved: white-space runs folded to one blank, trimmed.
QString foldedQuickLabel(const QString& label);
QString quickCommandsErrorText(const i18n::Translator& tr, const QString& code);
QString quickCommandsErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);

// ---- webhooks

QString webhookTargetOfControl(const QString& channelId);
QString webhookTargetOfChannel(const QString& channelId);
struct WebhookTargetIds {
    std::optional<QString> channelId;
    std::optional<QString> controlId;
    bool operator==(const WebhookTargetIds&) const = default;
};
// "control:<id>" gives the control id, any other text the channel id after the first ":" (empty without).
WebhookTargetIds webhookTargetIds(const QString& target);

// ---- link connection saves

struct LinkHeaderSent {
    QString name;
    std::optional<QString> value;
    bool operator==(const LinkHeaderSent&) const = default;
};
// What a save of a link card sends, as one text: equal texts mean nothing changed. Header values are
// folded into a digest so that the text holds no secret.
QString linkSaveSignature(int port, const std::optional<QString>& host, const Json& config,
                          const std::vector<LinkHeaderSent>& headers);

// The first header row that cannot go out: a name that is not an HTTP token, a name that stands twice
// (in any case), a value holding CR, LF or NUL. Rows with an empty name are skipped.
struct HeaderRefusal {
    enum class Why { badName, twice, badValue };
    Why why;
    int row;
    QString name;
    bool operator==(const HeaderRefusal&) const = default;
};
std::optional<HeaderRefusal> headerRefusal(const std::vector<std::pair<QString, QString>>& rows);
QString headerRefusalText(const i18n::Translator& tr, const HeaderRefusal& refusal);

}  // namespace talemo::control
