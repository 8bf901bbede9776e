#pragma once

// The phone chat's strip above its composer. In a direct chat whose call runs without the user: the row that
// joins it; else the voice bar while the user is in a voice channel or call, else the offer to reconnect a
// voice channel that was lost; nothing otherwise (key "mobile-dock-strip").

#include <QString>
#include <optional>

#include "core/contracts/user.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::chat {

class MobileDockStrip final : public ui::Screen {
public:
    // A chat with a peer (a direct chat or a safe) passes its conversation and peer; a channel neither.
    explicit MobileDockStrip(QWidget* parent = nullptr);
    MobileDockStrip(QString conversationId, std::optional<contracts::UserPayload> peer,
                    QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QString conversationId_;
    QWidget* callRow_ = nullptr;
    QWidget* bar_;
    QWidget* lost_;
};

// Provides the phone dock strip to a safe's chat, which places it above its composer.
void registerMobileDockStripSlot();

}  // namespace talemo::chat
