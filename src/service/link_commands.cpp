#include "service/link_commands.h"

#include "brevlin_settings.h"
#include "core/config_store.h"
#include "core/md5.h"
#include "core/text.h"
#include "service/link_record.h"
#include "service/service_account.h"
#include "service/service_form.h"

namespace brevlin {

namespace {

const std::u16string& versionText() {
  static const std::u16string text = fromLatin1(settings::kVersionText);
  return text;
}

void showStatus(LinkRecord* record, int32_t textId) {
  if (record) record->setStatusText(loadResourceString(textId));
}

}  // namespace

int32_t linkRefusalCode(const std::u16string& reason) {
  struct Row {
    const char16_t* word;
    int32_t code;
  };
  static const Row kRows[] = {
      {u"limit", kLinkLimit},          {u"password", kLinkPassword},
      {u"bad action", kLinkPassword},  {u"points", kLinkPoints},
      {u"error", kLinkError},          {u"no servers", kLinkNoServers},
      {u"not exists", kLinkNotExists}, {u"cheater", kLinkBadLink},
      {u"bad link", kLinkBadLink},     {u"old version", kLinkOldVersion},
      {u"banned", kLinkBanned},
  };
  for (const Row& row : kRows)
    if (reason == row.word) return row.code;
  return kLinkError;
}

void LinkAnswerCommand::addClientPairs(std::u16string& form) const {
  if (account) {
    appendPair(form, u"appid", account->appid);
    appendPair(form, u"pin", account->pin);
  }
  appendPair(form, u"version", versionText());
}

bool LinkAnswerCommand::parseOk(std::u16string rest) {
  std::u16string name = takeToken(rest);
  std::vector<std::u16string> links;
  for (;;) {
    std::u16string token = trim(takeToken(rest));
    if (token.empty()) break;
    links.push_back(std::move(token));
  }
  if (links.empty() || !linkRecord) return false;
  // The name goes into the download queue: blanks around it or a line
  // break would keep the configuration from reading back unchanged.
  linkRecord->setShared(&LinkRecord::name, storableText(name));
  linkRecord->candidateLinks = std::move(links);
  return true;
}

void HttpGetDirectLink::addFields(std::u16string& form) {
  appendPair(form, u"action", u"LINK_GET_DIRECT");
  if (linkRecord) {
    appendPair(form, u"link", linkRecord->link);
    if (linkRecord->premiumCode.empty())
      appendPair(form, u"free_link", u"1");
    else
      appendPair(form, u"premium", linkRecord->premiumCode);
  }
  addClientPairs(form);
  showStatus(linkRecord, kResolveLinkText);
}

void HttpGetDirectLink::parseNo(std::u16string rest) {
  // NO,reason[,detail]: only the reason word counts.
  result = linkRefusalCode(asciiLower(trim(takeToken(rest))));
}

void HttpGetLinkFromId::addFields(std::u16string& form) {
  appendPair(form, u"action", u"LINK_GET_BY_ID");
  if (linkRecord) {
    appendPair(form, u"id", linkRecord->fileId);
    appendPair(form, u"hash", md5Hex(linkRecord->fileId + fromLatin1(settings::kLinkIdSalt)));
  }
  addClientPairs(form);
  showStatus(linkRecord, kResolveIdText);
}

void HttpGetLinkFromId::parseNo(std::u16string) { result = kLinkBadLink; }

}  // namespace brevlin
