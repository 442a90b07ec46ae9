#include "core/resources.h"

#include <atomic>
#include <cstdlib>

#include "brevlin_settings.h"
#include "core/text.h"
#include "platform/file.h"

namespace brevlin {

namespace {

// Language libraries are small; anything near this size is not one.
constexpr uint64_t kMaxLibraryBytes = 16u << 20;

uint16_t u16At(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                       << 8);
}

uint32_t u32At(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16At(b, at)) | static_cast<uint32_t>(u16At(b, at + 2)) << 16;
}

bool fits(std::string_view b, uint64_t at, uint64_t n) { return at <= b.size() && n <= b.size() - at; }

// The section table of a PE image, enough to map addresses to file offsets.
struct PeImage {
  std::string_view bytes;
  size_t sections = 0;  // offset of the section table
  unsigned sectionCount = 0;
  uint32_t resourceRva = 0;

  bool open(std::string_view image) {
    bytes = image;
    if (!fits(image, 0, 64) || image[0] != 'M' || image[1] != 'Z') return false;
    const uint32_t pe = u32At(image, 0x3C);
    if (!fits(image, pe, 24) || image.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
    sectionCount = u16At(image, pe + 6);
    const uint16_t optionalSize = u16At(image, pe + 20);
    const uint64_t opt = uint64_t{pe} + 24;
    if (!fits(image, opt, optionalSize) || optionalSize < 2) return false;
    uint64_t countAt, dirs;
    switch (u16At(image, opt)) {
      case 0x10B:  // PE32
        countAt = opt + 92;
        dirs = opt + 96;
        break;
      case 0x20B:  // PE32+
        countAt = opt + 108;
        dirs = opt + 112;
        break;
      default: return false;
    }
    // The resource table is data directory 2.
    if (countAt + 4 > opt + optionalSize || u32At(image, countAt) < 3) return false;
    if (dirs + 3 * 8 > opt + optionalSize) return false;
    resourceRva = u32At(image, dirs + 2 * 8);
    sections = opt + optionalSize;
    return resourceRva != 0 && fits(image, sections, uint64_t{sectionCount} * 40);
  }

  // File offset of `rva` and the bytes of its section from there on.
  bool map(uint32_t rva, std::string_view& out) const {
    for (unsigned i = 0; i < sectionCount; ++i) {
      const size_t s = sections + size_t{i} * 40;
      const uint32_t va = u32At(bytes, s + 12);
      const uint32_t rawSize = u32At(bytes, s + 16);
      const uint32_t rawAt = u32At(bytes, s + 20);
      if (rva < va || rva - va >= rawSize) continue;
      const uint64_t at = uint64_t{rawAt} + (rva - va);
      const uint64_t end = uint64_t{rawAt} + rawSize;
      if (end > bytes.size() || at >= end) return false;
      out = bytes.substr(at, end - at);
      return true;
    }
    return false;
  }
};

// One level of the resource tree: the entry with numeric `id`, or the first
// entry when `id` is negative. Gives the entry's target offset and whether it
// is a subdirectory.
bool findEntry(std::string_view rsrc, uint32_t dir, long id, uint32_t& target, bool& isDir) {
  if (!fits(rsrc, dir, 16)) return false;
  const unsigned named = u16At(rsrc, dir + 12);
  const unsigned numbered = u16At(rsrc, dir + 14);
  const uint64_t first = uint64_t{dir} + 16;
  if (!fits(rsrc, first, uint64_t{named + numbered} * 8)) return false;
  for (unsigned i = 0; i < named + numbered; ++i) {
    const size_t e = first + size_t{i} * 8;
    const uint32_t name = u32At(rsrc, e);
    const uint32_t to = u32At(rsrc, e + 4);
    if (id >= 0 && ((name & 0x80000000u) || name != static_cast<uint32_t>(id))) continue;
    target = to & 0x7FFFFFFFu;
    isDir = (to & 0x80000000u) != 0;
    return true;
  }
  return false;
}

}  // namespace

bool findPeResource(std::string_view image, unsigned type, unsigned id, std::string_view& out) {
  PeImage pe;
  std::string_view rsrc;
  if (!pe.open(image) || !pe.map(pe.resourceRva, rsrc)) return false;
  uint32_t at = 0;
  bool isDir = false;
  // type -> id -> language -> data entry
  if (!findEntry(rsrc, 0, type, at, isDir) || !isDir) return false;
  if (!findEntry(rsrc, at, id, at, isDir) || !isDir) return false;
  if (!findEntry(rsrc, at, -1, at, isDir) || isDir) return false;
  if (!fits(rsrc, at, 16)) return false;
  const uint32_t dataRva = u32At(rsrc, at);
  const uint32_t size = u32At(rsrc, at + 4);
  std::string_view data;
  if (!pe.map(dataRva, data) || data.size() < size) return false;
  out = data.substr(0, size);
  return true;
}

bool stringFromBlock(std::string_view block, unsigned index, std::u16string& out) {
  if (index > 15) return false;
  size_t at = 0;
  for (unsigned k = 0;; ++k) {
    if (!fits(block, at, 2)) return false;
    const size_t units = u16At(block, at);
    at += 2;
    if (!fits(block, at, units * 2)) return false;
    if (k == index) {
      if (units == 0) return false;
      out.resize(units);
      for (size_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(u16At(block, at + 2 * i));
      return true;
    }
    at += units * 2;
  }
}

std::u16string withServiceHost(const std::u16string& text, const std::u16string& host) {
  static constexpr std::u16string_view kScheme = u"http://";
  if (host.empty() || !startsWithNoCase(text, kScheme)) return text;
  size_t end = text.find_first_of(u"/?#", kScheme.size());
  if (end == std::u16string::npos) end = text.size();
  return text.substr(0, kScheme.size()) + host + text.substr(end);
}

bool isPlainHostPort(std::u16string_view text) {
  if (text.empty() || text.size() > 255) return false;
  for (char16_t c : text) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                    c == u'.' || c == u'-' || c == u':' || c == u'[' || c == u']';
    if (!ok) return false;
  }
  return true;
}

bool ResourceLibrary::load(const std::u16string& path) {
  unload();
  // Test builds only: the shipped product never sends its service traffic
  // where the environment says.
  if (const char* env = settings::kServiceHostOverride ? std::getenv(kServiceHostVariable) : nullptr;
      env && *env) {
    const std::u16string host = fromUtf8(env);
    if (isPlainHostPort(host)) serviceHost_ = host;
  }
  if (platform::systemLoadsResources()) return module_.load(path);
  std::string bytes;
  if (!platform::readWholeFile(path, bytes, kMaxLibraryBytes)) return false;
  // Accept only what the reader understands, so that a bad file fails here
  // and not at the first text.
  std::string_view probe;
  PeImage pe;
  if (!pe.open(bytes) || !pe.map(pe.resourceRva, probe)) return false;
  image_ = std::move(bytes);
  return true;
}

void ResourceLibrary::unload() {
  module_.unload();
  image_.clear();
  image_.shrink_to_fit();
  serviceHost_.clear();
}

bool ResourceLibrary::rawString(unsigned id, std::u16string& out) const {
  std::string_view block;
  if (module_.isLoaded()) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!module_.find(kStringTableType, stringBlockId(id), data, size)) return false;
    block = std::string_view(reinterpret_cast<const char*>(data), size);
  } else if (image_.empty() || !findPeResource(image_, kStringTableType, stringBlockId(id), block)) {
    return false;
  }
  return stringFromBlock(block, id % 16, out);
}

std::u16string ResourceLibrary::loadString(unsigned id) const {
  std::u16string text;
  if (!rawString(id, text)) return {};
  if (serviceHost_.empty()) return text;
  if (id == res::kServiceHosts) return text + u"," + serviceHost_;
  return withServiceHost(text, serviceHost_);
}

namespace {
std::atomic<const ResourceLibrary*> gModule{nullptr};
}

void setResourceModule(const ResourceLibrary* library) { gModule.store(library); }

const ResourceLibrary* resourceModule() { return gModule.load(); }

namespace {
std::atomic<StringLoader> gStringLoader{nullptr};
}

void setStringLoader(StringLoader loader) { gStringLoader.store(loader, std::memory_order_release); }

std::u16string loadString(unsigned id) {
  if (StringLoader loader = gStringLoader.load(std::memory_order_acquire))
    return loader(static_cast<int32_t>(id));
  const ResourceLibrary* lib = gModule.load();
  return lib ? lib->loadString(id) : std::u16string();
}

}  // namespace brevlin
