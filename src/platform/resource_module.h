// A language library opened by the system's own loader. On Windows the
// library is mapped as an image resource (none of its code runs) and its
// handle is the module that dialogs, menus, icons and strings are loaded
// from. Other systems have no such loader: there load() fails and the core
// reads the library file itself (core/resources.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brevlin::platform {

// True where ResourceModule can load libraries (Windows).
bool systemLoadsResources();

class ResourceModule {
 public:
  ResourceModule() = default;
  ~ResourceModule();
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  bool load(const std::u16string& path);
  void unload();
  bool isLoaded() const { return handle_ != nullptr; }

  // The bytes of resource `id` of the numeric type `type` (6 = string
  // block), in the module's first language; valid while the module stays
  // loaded. False when absent.
  bool find(unsigned type, unsigned id, const uint8_t*& data, size_t& size) const;

  // The module handle (HMODULE) for the user interface; null when not loaded.
  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
};

}  // namespace brevlin::platform
