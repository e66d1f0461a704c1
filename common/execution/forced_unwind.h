#pragma once
// The C library ends a thread (pthread_exit, which the interpreter calls on a
// thread that takes its lock after its end has begun) by a forced unwind: an
// exception that no exception_ptr can hold and that must pass on; a handler
// that ends without rethrowing it aborts the process ("FATAL: exception not
// rethrown"). A catch (...) tells it apart with this, not by catching its
// type, whose handler binds a reference to no object.

#include <exception>

namespace tarn::backend {

// In a catch (...): whether the exception handled is such an unwind (or
// another that no exception_ptr can hold, which must pass on as well).
inline bool handling_forced_unwind() noexcept { return !std::current_exception(); }

}  // namespace tarn::backend
