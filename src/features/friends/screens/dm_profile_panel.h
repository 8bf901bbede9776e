#pragma once

// The right panel beside an open direct chat: the other person's large avatar, name, tag and status line,
// the actions (voice call, video call, mute), the servers both share in the order of the user's own list,
// and the chat's latest media with their total. Each chat gets a fresh body; the body asks the profile
// controller for fresh data after its first frame.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/user.gen.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class KeyedRows;
}  // namespace talemo::ui

namespace talemo::friends {

// The mutual servers sorted by their place in the user's server list; unknown ones follow in the given
// order.
std::vector<contracts::MutualServerPayload> mutualServersInRailOrder(
    const std::vector<contracts::MutualServerPayload>& servers, const std::vector<QString>& railOrder);

class DmProfileBody;

// Shows nothing unless a direct chat with another person is open.
class DmProfilePanel : public ui::Screen {
public:
    explicit DmProfilePanel(QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QVBoxLayout* layout_;
    DmProfileBody* body_ = nullptr;
    QString shownId_;
};

class DmProfileBody : public ui::Screen {
public:
    DmProfileBody(QString conversationId, contracts::UserPayload peer, QWidget* parent = nullptr);
    ~DmProfileBody() override;

protected:
    void refresh() override;

private:
    QString conversationId_;
    contracts::UserPayload peer_;
    QVBoxLayout* column_;
    std::unique_ptr<ui::KeyedRows> rows_;
};

}  // namespace talemo::friends
