/*
 * Sorts the exception in flight by rethrowing it, and holds it until ThrowIfAny.
 */
#include "base/failure.h"

#include <new>

void KeptFailure::KeepCurrent(const std::string& building) {
    if (failure_) return;
    try {
        // With no exception being handled, this ends in std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        failure_ =
            std::make_exception_ptr(Failure(file_, "out of memory while building " + building));
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void KeptFailure::ThrowIfAny() const {
    if (failure_) std::rethrow_exception(failure_);
}
