#pragma once

#include <memory>

#include "core/state/provider.h"

namespace talemo::view {

// The remembered right-panel choices the navigation toggles read and store: the member list docked beside
// server channels, the profile panel beside direct chats, the text chat beside voice channels. They belong
// to the settings record: by default the container's settings controller stands behind this interface.
class RightPanelMemory {
public:
    virtual ~RightPanelMemory() = default;
    virtual bool rightPanelServer() const = 0;
    virtual bool rightPanelDm() const = 0;
    virtual bool rightPanelVoiceChat() const = 0;
    virtual void setRightPanelServer(bool shown) = 0;
    virtual void setRightPanelDm(bool shown) = 0;
    virtual void setRightPanelVoiceChat(bool shown) = 0;
};

// Keeps the three choices in memory, all on at first (tests).
class InMemoryRightPanels final : public RightPanelMemory {
public:
    bool rightPanelServer() const override { return server_; }
    bool rightPanelDm() const override { return dm_; }
    bool rightPanelVoiceChat() const override { return voiceChat_; }
    void setRightPanelServer(bool shown) override { server_ = shown; }
    void setRightPanelDm(bool shown) override { dm_ = shown; }
    void setRightPanelVoiceChat(bool shown) override { voiceChat_ = shown; }

private:
    bool server_ = true;
    bool dm_ = true;
    bool voiceChat_ = true;
};

// The settings controller of the container.
extern const state::Provider<std::shared_ptr<RightPanelMemory>> rightPanelMemoryProvider;

}  // namespace talemo::view
