#include "net/result_names.h"

#include <string>

#include "core/text.h"
#include "net/ftp_client.h"
#include "net/ftp_reply.h"
#include "net/http_client.h"

namespace brevlin {

namespace {

std::u16string named(const char* name, int result) {
  const std::string text =
      name ? std::string(name) + " (" + std::to_string(result) + ")" : "result " + std::to_string(result);
  return fromUtf8(text);
}

}  // namespace

std::u16string httpResultName(int result) {
  const char* name = nullptr;
  switch (result) {
    case kHttpOk: name = "ok"; break;
    case kHttpFailed: name = "failed"; break;
    case kHttpSendFailed: name = "send failed"; break;
    case kHttpConnectTimeout: name = "connect timeout"; break;
    case kHttpRangeIgnored: name = "range ignored"; break;
    case kHttpNoSocket: name = "no socket"; break;
    case kHttpConnectFailed: name = "connect failed"; break;
    case kHttpReceiveTimeout: name = "receive timeout"; break;
    case kHttpReceiveError: name = "receive error"; break;
    case kHttpTruncated: name = "body cut short"; break;
    case kHttpEncoded: name = "coded answer"; break;
    case kHttpBadUrl: name = "bad url"; break;
    case kHttpSinkOpenFailed: name = "file open failed"; break;
    case kHttpSinkShortWrite: name = "file write failed"; break;
    case kHttpStopped: name = "stopped"; break;
    case kHttpUnresolved: name = "host unresolved"; break;
    case kHttpHostTooLong: name = "host name too long"; break;
    default: break;
  }
  return named(name, result);
}

std::u16string ftpResultName(int result) {
  const char* name = nullptr;
  switch (result) {
    case kFtpOk: name = "ok"; break;
    case kFtpBadServerName: name = "bad server name"; break;
    case kFtpUnresolved: name = "host unresolved"; break;
    case kFtpNoSocket: name = "no socket"; break;
    case kFtpConnectTimeout: name = "connect timeout"; break;
    case kFtpConnectFailed: name = "connect failed"; break;
    case kFtpNoReply: name = "no reply"; break;
    case kFtpConnectionLost: name = "connection lost"; break;
    case kFtpUnexpectedReply: name = "unexpected reply"; break;
    case kFtpLoginRefused: name = "login refused"; break;
    case kFtpNotConnected: name = "not connected"; break;
    case kFtpBadArgument: name = "bad argument"; break;
    case kFtpBadPassiveReply: name = "bad passive reply"; break;
    case kFtpActiveUnsupported: name = "active mode unsupported"; break;
    case kFtpDataConnectTimeout: name = "data connect timeout"; break;
    case kFtpDataConnectFailed: name = "data connect failed"; break;
    case kFtpDataTimeout: name = "data timeout"; break;
    case kFtpDataReceiveFailed: name = "data receive failed"; break;
    case kFtpListingTooLarge: name = "listing too large"; break;
    case kFtpFileOpenFailed: name = "file open failed"; break;
    case kFtpFileReadFailed: name = "file read failed"; break;
    case kFtpSendFailed: name = "send failed"; break;
    case kFtpOffsetBeyondEnd: name = "server copy larger than the file"; break;
    case kFtpAborted: name = "aborted"; break;
    default: break;
  }
  return named(name, result);
}

std::u16string ftpReplyText(const FtpReply& reply) {
  if (reply.code == 0 && reply.lines.empty()) return {};
  std::string text = "FTP " + std::to_string(reply.code);
  const std::string_view first = reply.firstText();
  if (!first.empty()) {
    text += ' ';
    text.append(first.substr(0, 160));
  }
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return fromLatin1(text);
}

}  // namespace brevlin
