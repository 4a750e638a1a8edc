#include "net/http_transport.h"

namespace velmora {
namespace {

// The abort flag of the innermost TransportAbortScope of this thread.
thread_local const std::atomic<bool>* current_abort = nullptr;

}  // namespace

TransportAbortScope::TransportAbortScope(const std::atomic<bool>& abort)
    : previous_(current_abort) {
    current_abort = &abort;
}

TransportAbortScope::~TransportAbortScope() {
    current_abort = previous_;
}

const std::atomic<bool>* transport_abort_flag() {
    return current_abort;
}

}  // namespace velmora
