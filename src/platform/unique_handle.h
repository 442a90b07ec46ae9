// One owner for every kind of system handle: it closes its handle exactly
// once, moves but never copies, and never closes the kind's "none" value.
// A kind is a small traits type:
//   struct Kind {
//     using Type = ...;                 // the handle type
//     static Type none() noexcept;      // the value that owns nothing
//     static void close(Type) noexcept;
//   };
// The Windows kinds (handles, registry keys, modules) are in
// platform/win32/handles.h, the user interface's (GDI objects, menus,
// icons) in ui/win/gdi.h.
#pragma once

#include <utility>

namespace brevlin::platform {

template <class Kind>
class UniqueHandle {
 public:
  using Type = typename Kind::Type;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Type handle) noexcept : handle_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());  // a self-move keeps the handle: release() comes first
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Type get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Kind::none(); }

  // Closes the handle held so far and takes `handle`.
  void reset(Type handle = Kind::none()) noexcept {
    const Type old = std::exchange(handle_, handle);
    if (old != Kind::none() && old != handle) Kind::close(old);
  }
  // Gives the handle up without closing it (Detach).
  [[nodiscard]] Type release() noexcept { return std::exchange(handle_, Kind::none()); }
  // For calls that return the handle through a pointer (RegOpenKeyExW,
  // DuplicateHandle): closes the handle held so far first.
  Type* put() noexcept {
    reset();
    return &handle_;
  }

 private:
  Type handle_ = Kind::none();
};

}  // namespace brevlin::platform
