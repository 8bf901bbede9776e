#pragma once

// Providers that only hold what start-up injects through the root overrides; reading one without its
// override fails with a state error naming it.

#include <memory>

#include "app/boot/accounts_boot.h"
#include "app/boot/audio_boot.h"
#include "app/boot/outbox_boot.h"
#include "app/boot/start_session.h"
#include "core/state/provider.h"

namespace talemo::app {

// The accounts' root providers are the accounts feature's own.
using accounts::accountListBootProvider;
using accounts::accountsHubProvider;
using accounts::startSessionProvider;
// The audio stack boot's result, read by the audio device service.
using voice::audioStackBootProvider;
extern const state::Provider<std::shared_ptr<OutboxStore>> outboxStoreProvider;

}  // namespace talemo::app
