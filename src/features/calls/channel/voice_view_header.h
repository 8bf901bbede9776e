#pragma once

// The 48-pixel bar at the top of the voice channel view: the channel's name, one line of what goes on
// there, the chat toggle and the more menu.

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "shared/widgets/kit/screen.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class AppIcon;
class ChromeButton;
class TextBox;
}  // namespace talemo::ui
namespace talemo::voice {
struct VoiceUiState;
}

namespace talemo::calls {

class LiveClock;

struct VoiceHeaderFacts {
    bool connecting = false;
    int count = 0;
    bool here = false;
    bool reconnecting = false;
    bool selfLive = false;
    std::optional<qint64> sinceWallMs;  // the earliest join time of the people inside
    std::optional<QString> watchingUserId;
    std::optional<QString> watchingName;
    bool operator==(const VoiceHeaderFacts&) const = default;
};

VoiceHeaderFacts voiceHeaderFacts(const voice::VoiceUiState& state, const QString& channelId,
                                  const std::optional<QString>& selfId, bool selfSharing);
QString voiceHeaderSubtitle(const i18n::Translator& tr, const std::optional<QString>& clockText,
                            bool connecting, int count, bool reconnecting, bool selfLive,
                            const std::optional<QString>& watchingName);

enum class VoiceHeaderMenuAction { members, diagnostics, settings };
std::vector<VoiceHeaderMenuAction> voiceHeaderMenuActions(bool canEditChannel);

class VoiceViewHeader : public ui::Screen {
public:
    VoiceViewHeader(QString channelId, QString channelName, QWidget* parent);

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openMore();
    // The chat button's mention badge or unread dot, none while the chat is open.
    void syncChatMark(bool open);
    bool chatShown() const;
    QPointer<QWidget> watchedWindow_;  // whose width decides whether the chat panel shows
    void placeChatMark();

    QString channelId_;
    QString channelName_;
    bool rooms_ = false;
    ui::AppIcon* glyph_;
    ui::TextBox* name_;
    ui::TextBox* subtitle_;
    LiveClock* clock_;
    ui::ChromeButton* chat_;
    ui::ChromeButton* more_;
    std::function<void()> chatTap_;
    QWidget* badge_ = nullptr;
    QWidget* dot_ = nullptr;
    int badgeCount_ = 0;
    bool badgeMuted_ = false;
    bool marks_ = false;        // the graph has the servers, read state and mutes features
    bool slotKnown_ = false;    // the graph lays out the shell's right panel
    bool serverNames_ = false;  // the graph has the open server's display names
    std::optional<VoiceHeaderFacts> shown_;
};

}  // namespace talemo::calls
