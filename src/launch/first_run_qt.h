// The first-run step of the start-up, with the agreement window.
#pragma once

#include "app/app_state.h"
#include "platform/registry_store.h"

namespace velmora {

// Keeps the first-run value in `state.first_run_value` (writing "2" when it
// was empty) and, until the agreement has been accepted once, shows the
// agreement window modally. False when the user declined or closed it: the
// program must end (exit code 0) without opening the main window.
bool check_first_run(AppState& state, RegistryStore& store);

}  // namespace velmora
