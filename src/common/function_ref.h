// A callable passed for the length of one call.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace sfx {

template <typename Signature>
class FunctionRef;

// Refers to a callable that the callee calls before it returns, and never keeps: a callback,
// or work handed to another thread while the caller waits for it. Unlike std::function it
// neither copies nor allocates, and each use costs the program one small call thunk instead of
// a manager and an invoker. The callable must outlive the call, so a FunctionRef is a parameter,
// never a member: pass a lambda directly, `queue.Synchronize([&] { ... });`.
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F, typename = std::enable_if_t<
                            !std::is_same_v<std::decay_t<F>, FunctionRef> &&
                            std::is_invocable_r_v<R, std::remove_reference_t<F>&, Args...>>>
  FunctionRef(F&& callable) noexcept  // NOLINT: implicit, like std::function
      : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* target, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(target))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(callable_, std::forward<Args>(args)...); }

 private:
  void* callable_;
  R (*call_)(void*, Args...);
};

}  // namespace sfx
