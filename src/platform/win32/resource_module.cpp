// Language libraries through the Windows loader.
#include "platform/resource_module.h"

#include <windows.h>

namespace brevlin::platform {

bool systemLoadsResources() { return true; }

ResourceModule::~ResourceModule() { unload(); }

bool ResourceModule::load(const std::u16string& path) {
  unload();
  const auto* wpath = reinterpret_cast<const wchar_t*>(path.c_str());
  // Mapped as an image resource: resource look-ups work as for a loaded
  // library, but nothing of the file is executed.
  HMODULE h = LoadLibraryExW(wpath, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!h) h = LoadLibraryExW(wpath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  handle_ = h;
  return h != nullptr;
}

void ResourceModule::unload() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

namespace {

struct FirstLanguage {
  WORD lang = 0;
  bool found = false;
};

BOOL CALLBACK takeFirstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR param) {
  auto* first = reinterpret_cast<FirstLanguage*>(param);
  first->lang = lang;
  first->found = true;
  return FALSE;  // stop at the first
}

}  // namespace

bool ResourceModule::find(unsigned type, unsigned id, const uint8_t*& data, size_t& size) const {
  if (!handle_) return false;
  HMODULE h = static_cast<HMODULE>(handle_);
  // The library's own language, whatever the user's language is: every
  // library holds exactly one.
  FirstLanguage first;
  EnumResourceLanguagesW(h, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), takeFirstLanguage,
                         reinterpret_cast<LONG_PTR>(&first));
  if (!first.found) return false;
  HRSRC info = FindResourceExW(h, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), first.lang);
  if (!info) return false;
  HGLOBAL res = LoadResource(h, info);
  if (!res) return false;
  const void* p = LockResource(res);
  if (!p) return false;
  data = static_cast<const uint8_t*>(p);
  size = SizeofResource(h, info);
  return true;
}

}  // namespace brevlin::platform
