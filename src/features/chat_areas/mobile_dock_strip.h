#pragma once

// The phone chat's strip above its composer: the voice bar while the user is in a voice channel or call,
// else the offer to reconnect a voice channel that was lost; nothing otherwise (key "mobile-dock-strip").

#include "shared/widgets/kit/screen.h"

namespace talemo::chat_areas {

class MobileDockStrip final : public ui::Screen {
public:
    explicit MobileDockStrip(QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QWidget* bar_;
    QWidget* lost_;
};

}  // namespace talemo::chat_areas
