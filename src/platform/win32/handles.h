// Owners of the kernel's handles, registry keys and loaded modules. They
// are not user interface: the platform's own Windows code uses them, and so
// may the window layer and the updater. None of them has an A or W form, so
// ANSI and Unicode programs share them.
#pragma once

#include <windows.h>

#include "platform/unique_handle.h"

namespace brevlin::platform::win32 {

// Events, threads, processes, mutexes, file mappings: null means none.
struct HandleKind {
  using Type = HANDLE;
  static Type none() noexcept { return nullptr; }
  static void close(Type h) noexcept { CloseHandle(h); }
};
// Files from CreateFileW and searches' change handles: INVALID_HANDLE_VALUE
// means none.
struct FileHandleKind {
  using Type = HANDLE;
  static Type none() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Type h) noexcept { CloseHandle(h); }
};
struct RegKeyKind {
  using Type = HKEY;
  static Type none() noexcept { return nullptr; }
  static void close(Type k) noexcept { RegCloseKey(k); }
};
struct ModuleKind {
  using Type = HMODULE;
  static Type none() noexcept { return nullptr; }
  static void close(Type m) noexcept { FreeLibrary(m); }
};

using Handle = UniqueHandle<HandleKind>;
using FileHandle = UniqueHandle<FileHandleKind>;
using RegKey = UniqueHandle<RegKeyKind>;
using Module = UniqueHandle<ModuleKind>;

}  // namespace brevlin::platform::win32
