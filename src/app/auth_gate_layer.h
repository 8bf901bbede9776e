#pragma once

namespace talemo::app {

// Makes the auth gate the page of the root application's single route, on that application's graph: the
// gate's notices become status toasts and its pending profile opens through the profile actions.
void registerAuthGateLayer();

}  // namespace talemo::app
