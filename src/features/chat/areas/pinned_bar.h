#pragma once

// The one-line strip above the message list that shows one pinned message of the conversation: a tap
// jumps to it and moves on to the next pin, so taps walk through all pins. Without pins it takes no space.

#include "core/state/clock.h"
#include "features/chat/areas/pin_texts.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::conversations {
struct MessagesState;
}  // namespace talemo::conversations

namespace talemo::ui {
class AppIcon;
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::chat {

class PinnedBar : public ui::Screen {
public:
    PinnedBar(QString conversationId, bool directChat, QWidget* parent = nullptr);

    // The pin shown now (none without pins).
    std::optional<QString> shownId() const { return shownId_; }
    // Whether the area has room for the bar (a phone area under 160 high has none): without it the bar
    // stays hidden whatever the pins.
    void setRoom(bool room);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    void tap();

    QString conversationId_;
    bool directChat_;
    PinWalk walk_;
    std::optional<QString> shownId_;
    std::unique_ptr<state::ClockTimer> cardTick_;
    int count_ = 0;
    bool phone_ = false;  // the phone shell's strip
    bool room_ = true;
    ui::ChromeButton* button_ = nullptr;
    ui::AppIcon* icon_ = nullptr;
    ui::TextBox* label_ = nullptr;
    ui::TextBox* text_ = nullptr;
    ui::TextBox* index_ = nullptr;
    // The card form (a pinned control card): its live dot and its name.
    QWidget* dot_ = nullptr;
    ui::TextBox* cardText_ = nullptr;
};

// The pins of the conversation kind: the direct chat's or the channel's.
const std::vector<conversations::UiMessage>& pinsOf(const conversations::MessagesState& state,
                                                    bool directChat);

// The names the pin texts read, from the container.
PinNames pinNamesOf(state::ProviderContainer& container, bool directChat);

}  // namespace talemo::chat
