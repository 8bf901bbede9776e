#pragma once

// The voice channel's text chat in the right panel, and the card in the sidebar that offers to go back to
// the voice channel the client was in before a restart.

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "core/state/plug.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class TextBox;
}

namespace talemo::view {
class VoiceChatOnScreen;
}  // namespace talemo::view

namespace talemo::calls {

// The chat areas' pieces the voice chat places (the chat areas are built above the call screens and hand
// them in at start): the selection bar that stands in a header's place while messages are selected, the
// pinned-messages bar and the typing line under a title. A piece not handed in is left out.
struct VoiceChatPieces {
    state::Plug<QWidget*(const QString& conversationId, QWidget* header, QWidget* parent)> selectionHeader;
    state::Plug<QWidget*(const QString& conversationId, QWidget* parent)> pinnedBar;
    state::Plug<QWidget*(const QString& conversationId, std::function<QWidget*()> fallback, QWidget* parent)>
        typingSubtitle;
};
extern VoiceChatPieces voiceChatPieces;

// Closes the voice chat the way the shell placed it: a docked column turns the remembered setting off, an
// overlay closes. Docked when the panel's width is above 0 and the window keeps the rail (72), the smallest
// sidebar (240) and the smallest content (480) beside it.
bool voiceChatPanelDocked(double windowWidth, double panelWidth);
void closeVoiceChatPanel(QWidget* context);

class VoiceChannelChatPanel : public ui::Screen {
public:
    explicit VoiceChannelChatPanel(QWidget* parent);
    ~VoiceChannelChatPanel() override;

protected:
    void refresh() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void mark(const std::optional<QString>& channelId);
    void buildHeader();

    struct Shown {
        std::optional<QString> channelId;
        std::optional<QString> conversationId;
        QString name;
        bool seatOnly = false;
        bool found = false;
        bool loading = false;  // not found while the server's detail is still on its way
        bool readOnly = false;
        bool callRoom = false;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown_;
    // The channel registered on screen, and the registry it went to (read once, at the first mark).
    std::optional<QString> marked_;
    view::VoiceChatOnScreen* screen_ = nullptr;
    state::AliveToken screenAlive_;
    QWidget* header_ = nullptr;
    QWidget* body_ = nullptr;
    ui::TextBox* title_ = nullptr;
    QPointer<ui::TextBox> channel_;
};

// The resume offer: the channel, the server and the reconnect and dismiss buttons; empty without one.
struct VoiceResumeOffer {
    QString serverId, channelId, channelName, serverName;
    bool operator==(const VoiceResumeOffer&) const = default;
};
std::optional<VoiceResumeOffer> resolveVoiceResume(state::ProviderContainer& graph);

// The screens of the offer: they watch what the offer depends on and redraw when it changes.
class VoiceResumeScreen : public ui::Screen {
protected:
    explicit VoiceResumeScreen(QWidget* parent) : Screen(parent) {}
    void watchOffer();
    // Reads the offer into `offer_`; false when it is the one already shown.
    bool takeOffer();

    std::optional<VoiceResumeOffer> offer_;

private:
    bool refreshed_ = false;
};

class VoiceResumeCard : public VoiceResumeScreen {
public:
    explicit VoiceResumeCard(QWidget* parent);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent* event) override;

private:
    ui::TextBox* title_;
    ui::TextBox* subtitle_;
};

// The phone's form of the offer: a 56-high strip docked at the top of the dock, with the reconnect button
// (a round-arrow square when the row is 340 wide or less) and a dismiss button; empty without an offer.
class VoiceLostRow : public VoiceResumeScreen {
public:
    explicit VoiceLostRow(QWidget* parent);
    bool narrow() const { return narrow_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    bool narrow_ = false;
    QWidget* strip_ = nullptr;
    ui::TextBox* line_ = nullptr;
    QWidget* reconnectText_ = nullptr;
    QWidget* reconnectIcon_ = nullptr;
    QWidget* reconnect_ = nullptr;
};

}  // namespace talemo::calls
