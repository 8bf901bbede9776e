#pragma once

// The windows of stream pop-outs, as the main window's voice controller sees them: a window runs a pop-out
// engine of its own in this process and is reached only by messages (a method name and a text) addressed
// by its window id; the main window is window 0. The call screens install the process's host at start;
// tests give the container a host of their own.

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>

#include "core/state/provider.h"

namespace talemo::voice {

class PopoutWindowHost {
public:
    virtual ~PopoutWindowHost() = default;
    // Makes a hidden window whose engine starts with `startText`; returns its id (never 0). Throws when
    // no window can be made.
    virtual std::int64_t create(const QString& startText) = 0;
    // Throw std::runtime_error for an unknown window.
    virtual void setFrame(std::int64_t windowId, QRect frame) = 0;
    virtual void center(std::int64_t windowId) = 0;
    virtual void setTitle(std::int64_t windowId, const QString& title) = 0;
    virtual void show(std::int64_t windowId) = 0;
    virtual void hide(std::int64_t windowId) = 0;
    // Hands a method call to the window's engine; ends when its handler has answered. Throws when the
    // window is unknown or its engine has no handler.
    virtual QCoro::Task<> invoke(std::int64_t windowId, QString method, QString argument) = 0;
};

// The process's host (none until the call screens install one).
void installPopoutWindowHost(std::shared_ptr<PopoutWindowHost> host);
std::shared_ptr<PopoutWindowHost> installedPopoutWindowHost();

// The host the voice controller uses: the installed one (tests override it).
extern const state::Provider<std::shared_ptr<PopoutWindowHost>> popoutWindowHostProvider;

}  // namespace talemo::voice
