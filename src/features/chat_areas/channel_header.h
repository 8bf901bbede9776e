#pragma once

// The header row of a channel's chat area: "# name", a subtitle (the topic, else the server's name) that
// names who is typing while people type, the notification bell with its menu, and the settings button for
// those who may manage channels.

#include <functional>

#include "core/contracts/server.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class HeaderLineFade;
class SidebarIconButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::chat_areas {

// The line under a header's title: `fallback` while nobody types in the conversation (keyed
// "subtitle-rest"), else the typing sentence (keyed "subtitle-typing:" and the sentence), cross-faded.
class TypingSubtitle : public ui::Screen {
public:
    // `fallback` makes the line shown while nobody types (the subtitle keeps it).
    TypingSubtitle(std::optional<QString> conversationId, std::function<QWidget*()> fallback, qreal fontSize,
                   QWidget* parent = nullptr);
    // Makes a new fallback line (its inputs changed).
    void resetFallback();
    QString shownKey() const;

protected:
    void refresh() override;

private:
    std::optional<QString> conversationId_;
    std::function<QWidget*()> fallback_;
    qreal fontSize_;
    ui::HeaderLineFade* fade_ = nullptr;
    QString shown_;
};

class ChannelHeader : public ui::Screen {
public:
    ChannelHeader(contracts::ChannelPayload channel, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    void openNotifyMenu();

    contracts::ChannelPayload channel_;
    ui::TextBox* name_ = nullptr;
    TypingSubtitle* subtitle_ = nullptr;
    ui::SidebarIconButton* bell_ = nullptr;
    ui::SidebarIconButton* settings_ = nullptr;
    QString fallbackText_;
};

}  // namespace talemo::chat_areas
