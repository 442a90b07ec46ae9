// No system loader for Windows resource libraries here: the core reads the
// library file with its own reader.
#include "platform/resource_module.h"

namespace brevlin::platform {

bool systemLoadsResources() { return false; }

ResourceModule::~ResourceModule() = default;

bool ResourceModule::load(const std::u16string&) { return false; }

void ResourceModule::unload() {}

bool ResourceModule::find(unsigned, unsigned, const uint8_t*&, size_t&) const { return false; }

}  // namespace brevlin::platform
