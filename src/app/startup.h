#pragma once

// The application's start-up: the steps from the toolkit's set-up to the root view, in their fixed order,
// and `graph`, which turns the values gathered at start into a provider container. See startup.cpp for the
// steps; StartupSteps (startup_steps.h) does each of them.

#include <QCoroTask>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/boot/start_session.h"
#include "app/startup_steps.h"
#include "core/state/provider_override.h"

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::app {

// What start-up gathered; lives until the process ends and is shared by every container.
struct StartContext {
    Translations translations;
    AccountList accounts;
    std::shared_ptr<net::TokenSource> rest;  // the start-up REST client
    AudioStackBootResult audio;
    std::shared_ptr<OutboxStore> outbox;
    std::shared_ptr<AccountsHub> hub;
    std::optional<StoredWindowGeometry> geometry;
    // Not owned: the steps own the window, whose session host holds this context.
    std::weak_ptr<StartupSteps> steps;
    // The first container, until the root view takes it.
    std::shared_ptr<state::ProviderContainer> firstContainer;
};

// The root overrides of a container, in their fixed order.
std::vector<state::Override> rootOverrides(const StartContext& context, const StartSession& session,
                                           SettingsBoot settings);
// A new container with the root overrides (no parent, no observers).
std::shared_ptr<state::ProviderContainer> graph(const StartContext& context, const StartSession& session,
                                                SettingsBoot settings);

// Builds the container of a later session: reads the settings again (without the first-run flag), then
// graph.
using ContainerBuilder = std::function<QCoro::Task<std::shared_ptr<state::ProviderContainer>>(StartSession)>;
ContainerBuilder containerBuilder(std::shared_ptr<StartContext> context);

// True when the arguments start a stream pop-out: the first is exactly "multi_window".
bool isStreamPopout(const QStringList& arguments);
// The pop-out's window id: the second argument as a decimal integer. Throws std::invalid_argument (a
// format error) when it is missing or not one.
std::int64_t popoutWindowId(const QStringList& arguments);

inline const QSize kDefaultWindowSize{1400, 900};
inline const QSize kMinimumWindowSize{940, 580};

// Runs the steps in order. A step that throws ends it there and the error passes on.
QCoro::Task<> runStartup(QStringList arguments, std::shared_ptr<StartupSteps> steps);

// runStartup, with its failure handled: the error is logged at SEVERE as "Uncaught async error: " + the
// error (written to the log file once logging is up) and shown in the window by the steps.
QCoro::Task<> startApplication(QStringList arguments, std::shared_ptr<StartupSteps> steps);

}  // namespace talemo::app
