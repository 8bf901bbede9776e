#pragma once

// The phone dock's row of a direct call that runs in the chat without the user: the peer, how long the call
// has been going and a button that joins it (key "dm-call-return-row").

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/contracts/user.gen.h"
#include "core/state/plug.h"
#include "features/voice/ui_state/dm_calls.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::calls {
class LiveClock;
}
namespace talemo::ui {
class TextBox;
}

namespace talemo::safes {

// The earliest join time (ms since the epoch) of the people in the conversation's call, or none when no one
// there has a readable one.
std::optional<std::int64_t> dmCallRosterSince(const voice::DmCallsState& calls,
                                              const QString& conversationId);

// The phone dock strip a safe's chat places above its composer (the chat areas provide it): the
// conversation and the safe's user. None until the chat areas are registered.
extern state::Plug<QWidget*(const QString& conversationId, const contracts::UserPayload& user,
                            QWidget* parent)>
    safeDockStripMaker;

class DmCallReturnRow final : public ui::Screen {
public:
    DmCallReturnRow(QString conversationId, contracts::UserPayload peer, QWidget* parent = nullptr);
    ~DmCallReturnRow() override;

protected:
    void refresh() override;

private:
    QString conversationId_;
    contracts::UserPayload peer_;
    // Keeps the row's texts within 1.3 times their size at a larger interface scale.
    void scaleTexts();
    static constexpr double kTextScaleCap = 1.3;
    ui::TextBox* title_;
    ui::TextBox* ongoing_;
    calls::LiveClock* clock_;
    ui::TextBox* backLabel_;
    double textFactor_ = 0;
};

}  // namespace talemo::safes
