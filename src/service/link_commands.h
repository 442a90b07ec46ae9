// Link resolution: the service turns a service link (download state 4) or a
// file identifier (state 6) into the file's name and its direct links.
#pragma once

#include <cstdint>
#include <string>

#include "service/http_command.h"

namespace brevlin {

// Status texts shown from the moment the request is built.
inline constexpr int32_t kResolveLinkText = 311;
inline constexpr int32_t kResolveIdText = 323;

// Results of a "NO" to LINK_GET_DIRECT, by reason word.
enum LinkRefusal : int32_t {
  kLinkNotExists = 6,    // "not exists"
  kLinkPassword = 7,     // "password", "bad action"
  kLinkBadLink = 8,      // "cheater", "bad link"; every "NO" to LINK_GET_BY_ID
  kLinkPoints = 9,       // "points"
  kLinkError = 10,       // "error" and any other word
  kLinkNoServers = 11,   // "no servers"
  kLinkLimit = 14,       // "limit"
  kLinkOldVersion = 15,  // "old version"
  kLinkBanned = 16,      // "banned"
};

// The code for a reason word, already trimmed and lower-cased.
int32_t linkRefusalCode(const std::u16string& reason);

// OK,name,link,link,...: the name and the direct links up to the first blank
// token, into the record; false (record unchanged) without any link.
class LinkAnswerCommand : public HttpCommand {
 public:
  bool parseOk(std::u16string rest) override;

 protected:
  // "appid", "pin" and "version", shared by both requests.
  void addClientPairs(std::u16string& form) const;
};

class HttpGetDirectLink : public LinkAnswerCommand {
 public:
  // "action" LINK_GET_DIRECT, "link", "free_link" = 1 or "premium", then the
  // client pairs.
  void addFields(std::u16string& form) override;
  void parseNo(std::u16string rest) override;
};

class HttpGetLinkFromId : public LinkAnswerCommand {
 public:
  // "action" LINK_GET_BY_ID, "id", "hash" = md5Hex(id + salt), then the
  // client pairs.
  void addFields(std::u16string& form) override;
  void parseNo(std::u16string rest) override;
};

}  // namespace brevlin
