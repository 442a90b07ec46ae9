// The language resource library: every text the client shows and the
// service's addresses. One library per language; the one chosen at start-up
// becomes the process's resource module.
//
// On Windows the system loader maps the library; elsewhere the library file
// is read into memory and its string tables are found with the small PE
// reader below, so every build reads the very same files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/resource_module.h"

namespace brevlin {

// String resources that carry values the program works with.
namespace res {
inline constexpr unsigned kServiceUrl = 100;    // service requests, registration
inline constexpr unsigned kServiceHosts = 101;  // comma-separated project host names
inline constexpr unsigned kDigestCachePath = 102;
inline constexpr unsigned kFeedbackUrl = 107;
inline constexpr unsigned kUpdateReportUrl = 108;
inline constexpr unsigned kVersionFileUrl = 112;
inline constexpr unsigned kUploadProgress = 115;  // "%s", "%t", "%f"
inline constexpr unsigned kAppTitle = 128;        // also every message box caption
inline constexpr unsigned kStartReportUrl = 133;
inline constexpr unsigned kBannerUrl = 136;
inline constexpr unsigned kDownloadProgress = 143;  // "%s", "%t", "%f", "%h"
inline constexpr unsigned kPopupAdUrl = 144;
inline constexpr unsigned kStatisticsUrl = 150;
inline constexpr unsigned kReportsCheckUrl = 154;
}  // namespace res

// The environment variable that points every service address of the
// library at another host ("host" or "host:port"), for test services.
inline constexpr char kServiceHostVariable[] = "BREVLIN_SERVICE_HOST";

// ---- Portable reader of PE resource sections -------------------------------

// Resource type of string tables.
inline constexpr unsigned kStringTableType = 6;

// Finds resource `id` of numeric type `type` in a PE file image held in
// memory (the file's own layout), first language. `out` points into `image`.
// False when the image is damaged or the resource is absent.
bool findPeResource(std::string_view image, unsigned type, unsigned id, std::string_view& out);

// String `index` (0-15) of a string table block: 16 entries, each a 16-bit
// length and that many UTF-16LE units. False when the entry is empty (an
// absent string) or the block is damaged.
bool stringFromBlock(std::string_view block, unsigned index, std::u16string& out);

// String id N lives in block N / 16 + 1 at index N % 16.
inline unsigned stringBlockId(unsigned id) { return id / 16 + 1; }

// Replaces the host part of an "http://" address with `host`; other texts
// and an empty `host` leave the text as it is.
std::u16string withServiceHost(const std::u16string& text, const std::u16string& host);

// ---- The library ------------------------------------------------------------

class ResourceLibrary {
 public:
  ResourceLibrary() = default;
  ResourceLibrary(const ResourceLibrary&) = delete;
  ResourceLibrary& operator=(const ResourceLibrary&) = delete;

  // Loads the library file. Also takes the service host override from
  // BREVLIN_SERVICE_HOST (ignored unless it is a plain host[:port]).
  bool load(const std::u16string& path);
  void unload();
  bool isLoaded() const { return module_.isLoaded() || !image_.empty(); }

  // The text of string resource `id`, empty when absent. With a service host
  // override, every "http://" address gets that host, and the host list
  // (101) gets it appended so that links to it count as service links.
  std::u16string loadString(unsigned id) const;
  // The text exactly as the library holds it.
  bool rawString(unsigned id, std::u16string& out) const;

  // "" or the host[:port] that replaces the service host.
  const std::u16string& serviceHost() const { return serviceHost_; }
  void setServiceHost(const std::u16string& hostPort) { serviceHost_ = hostPort; }

  // Windows: the module handle for dialogs, menus and icons; else null.
  void* nativeHandle() const { return module_.handle(); }

 private:
  platform::ResourceModule module_;
  std::string image_;  // the file, where the system has no loader
  std::u16string serviceHost_;
};

// True for a usable override value: a host name or IPv4/IPv6 literal with an
// optional port, nothing that could change the rest of an address.
bool isPlainHostPort(std::u16string_view text);

// The process's resource module, set once at start-up before any other
// thread asks for texts.
void setResourceModule(const ResourceLibrary* library);
const ResourceLibrary* resourceModule();
// The one text lookup of the whole program: string `id` of the resource
// module; empty when there is none.
std::u16string loadString(unsigned id);

// For tests: a table of texts by number that loadString() uses instead of
// the resource module; null puts the module back.
using StringLoader = std::u16string (*)(int32_t id);
void setStringLoader(StringLoader loader);

}  // namespace brevlin
