#pragma once

// The right panel of the friends home: where friends talk in voice right now, one card per voice channel
// (the first one featured), or a line saying nobody does.

#include <memory>
#include <vector>

#include "features/friends/peer_voice.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class KeyedRows;
class TextBox;
}  // namespace talemo::ui

namespace talemo::friends {

// One channel with friends in it: up to two faces, the names line, the channel and its server, and the
// join button ("mobile.now.join" on the featured card, "mobile.now.sitIn" on the others).
QWidget* makeNowCard(const NowVoiceCard& card, bool featured, QWidget* context);

class FriendsVoiceColumn : public ui::Screen {
public:
    explicit FriendsVoiceColumn(QWidget* parent = nullptr);
    ~FriendsVoiceColumn() override;

protected:
    void refresh() override;

private:
    QVBoxLayout* cards_;
    ui::TextBox* empty_;
    std::unique_ptr<ui::KeyedRows> keyed_;
};

}  // namespace talemo::friends
