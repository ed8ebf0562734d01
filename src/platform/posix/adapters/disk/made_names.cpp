/*
 * Holds the process-wide observer in one atomic pointer, so one thread may read while another sets
 * it.
 */
#include "platform/posix/adapters/disk/made_names.h"

#include <atomic>

namespace navul::adapters {

namespace {
std::atomic<MadeObserver> observer{nullptr};
}  // namespace

void SetMadeObserver(MadeObserver made) { observer.store(made); }
MadeObserver CurrentMadeObserver() { return observer.load(std::memory_order_relaxed); }

}  // namespace navul::adapters
