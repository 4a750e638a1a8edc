/*
 * Asks check_first_run_value what to do, stores the value it returns in the state, and shows the
 * agreement only when the decision calls for it.
 */
#include "launch/first_run_qt.h"

#include "app/first_run.h"
#include "windows/agreement_window.h"

namespace velmora {

bool check_first_run(AppState& state, RegistryStore& store) {
    const FirstRunDecision decision = check_first_run_value(store, state.software_name);
    state.first_run_value = decision.first_run_value;
    if (!decision.show_agreement) return true;
    // Stays false while the modal agreement runs, so an early read never sees acceptance.
    state.agreement_accepted = false;
    state.agreement_accepted = run_agreement(store, nullptr, state.software_name);
    return state.agreement_accepted;
}

}  // namespace velmora
