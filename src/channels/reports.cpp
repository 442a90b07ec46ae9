#include "channels/reports.h"

#include "brevlin_settings.h"
#include "core/routines.h"
#include "core/text.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "service/registration.h"
#include "service/service_form.h"
#include "service/service_poster.h"

namespace brevlin {

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A surrogate without its partner would end the UTF-8 conversion and cut
// off everything after it: it becomes U+FFFD instead.
std::u16string pairedSurrogatesOnly(std::u16string text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
      ++i;
      continue;
    }
    if (isHigh(text[i]) || isLow(text[i])) text[i] = u'\uFFFD';
  }
  return text;
}

// Free text as a form value.
std::u16string formText(const std::u16string& text) {
  return toUtf8Units(escapeFormValue(pairedSurrogatesOnly(text)));
}

// The UTF-8 length of text whose surrogates are all paired.
size_t utf8Length(std::u16string_view text) {
  size_t n = 0;
  for (char16_t c : text) n += c < 0x80 ? 1 : c < 0x800 ? 2 : (isHigh(c) || isLow(c)) ? 2 : 3;
  return n;
}

std::u16string withPin(std::u16string body, const std::u16string& pin) {
  if (!pin.empty()) body += u"&pin=" + pin;
  return body;
}

}  // namespace

const std::u16string& reportVersion() {
  static const std::u16string text = fromLatin1(settings::kVersionText);
  return text;
}

// ---- Bodies -------------------------------------------------------------------

std::u16string startReportBody(const std::u16string& aid, const std::u16string& pin) {
  const std::u16string hid = saltedDigest(aid);
  return withPin(
      fillOnce(u"&uid=%u&hid=%h&version=%v", {{u'u', &aid}, {u'h', &hid}, {u'v', &reportVersion()}}), pin);
}

std::u16string updateReportBody(const std::u16string& aid, const std::u16string& pin,
                                const std::u16string& previous) {
  const std::u16string hid = saltedDigest(aid);
  return withPin(fillOnce(u"&uid=%u&hid=%h&version=%v&oldversion=%l",
                          {{u'u', &aid}, {u'h', &hid}, {u'v', &reportVersion()}, {u'l', &previous}}),
                 pin);
}

std::u16string feedbackBody(const std::u16string& aid, const std::u16string& author,
                            const std::u16string& subject, const std::u16string& body) {
  const std::u16string hid = saltedDigest(aid);
  const std::u16string a = formText(author);
  const std::u16string s = formText(subject);
  const std::u16string b = formText(body);
  return fillOnce(u"&uid=%u&hid=%h&author=%a&subject=%s&body=%b",
                  {{u'u', &aid}, {u'h', &hid}, {u'a', &a}, {u's', &s}, {u'b', &b}});
}

std::u16string reportsCheckBody(const std::u16string& aid) { return u"&uid=" + aid; }

std::u16string statisticsBody(const std::u16string& aid, const std::u16string& text) {
  return fillOnce(u"&uid=%u&version=%v&text=", {{u'u', &aid}, {u'v', &reportVersion()}}) + toUtf8Units(text);
}

bool serviceAccepted(std::u16string answer) { return asciiUpper(trim(takeToken(answer))) == u"OK"; }

// ---- The previous version -------------------------------------------------------

std::u16string previousVersionText(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > kPreviousVersionMaxBytes) return {};
  const std::u16string text = trim(platform::fromAnsi(bytes));
  bool digit = false;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9')
      digit = true;
    else if (c != u'.')
      return {};
  }
  return digit ? text : std::u16string();
}

std::u16string takePreviousVersion(const std::u16string& tempFolder) {
  const std::u16string path = platform::withTrailingSeparator(tempFolder) + kPreviousVersionFile;
  std::string bytes;
  std::u16string version;
  if (platform::readWholeFile(path, bytes, kPreviousVersionMaxBytes)) version = previousVersionText(bytes);
  platform::deleteFile(path);
  return version;
}

// ---- Feedback text --------------------------------------------------------------

std::u16string foldFeedbackLines(const std::u16string& body) {
  std::u16string out;
  out.reserve(body.size() + body.size() / kFeedbackFoldAfter * 2);
  size_t counted = 0;
  for (char16_t c : body) {
    if (c == u'\r' || c == u'\n') {
      counted = 0;
    } else if (c == u' ') {
      if (counted > kFeedbackFoldAfter) {
        // The blank itself gives way to the line break.
        out += u"\r\n";
        counted = 0;
        continue;
      }
    } else {
      ++counted;
    }
    out += c;
  }
  return out;
}

std::u16string feedbackSignature() { return u"Brevlin: " + reportVersion(); }

std::u16string feedbackMessage(const std::u16string& body, const std::u16string& system) {
  std::u16string message = foldFeedbackLines(body);
  if (!system.empty()) message += u"\r\n" + system;
  return message + u"\r\n" + feedbackSignature();
}

std::u16string oneLine(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\n') continue;
    out += c == u'\r' ? u' ' : c;
  }
  return out;
}

// ---- Statistics text ------------------------------------------------------------

namespace {

// Where a piece of `text` that may be `limit` long ends: never inside an
// escape ("%26", "%2B") or a surrogate pair.
size_t pieceEnd(std::u16string_view text, size_t limit) {
  size_t end = limit;
  for (size_t back = 1; back <= 2 && back <= end; ++back) {
    const size_t at = end - back;
    const std::u16string_view rest = text.substr(at, 3);
    if (rest == u"%26" || rest == u"%2B") return at;
  }
  if (end > 0 && isHigh(text[end - 1])) --end;
  return end;
}

}  // namespace

std::vector<std::u16string> statisticsPieces(const std::u16string& line) {
  std::u16string text;
  for (char16_t c : escapeFormValue(pairedSurrogatesOnly(line)))
    if (c != u'\n') text += c;
  std::vector<std::u16string> pieces;
  std::u16string_view rest = text;
  while (!rest.empty()) {
    const size_t cr = rest.find(u'\r');
    if (cr != std::u16string_view::npos && cr <= kStatisticsPiece) {
      pieces.emplace_back(rest.substr(0, cr));
      rest.remove_prefix(cr + 1);
      continue;
    }
    const size_t n = rest.size() <= kStatisticsPiece ? rest.size() : pieceEnd(rest, kStatisticsPiece);
    pieces.emplace_back(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  return pieces;
}

std::u16string droppedLinesNote(size_t lines, size_t characters) {
  return u"... " + decimalU(lines) + u" lines (" + decimalU(characters) + u" characters) dropped";
}

std::u16string statisticsText(const std::u16string& system, const std::vector<std::u16string>& lines,
                              size_t cap) {
  // Room for the note, so that the whole text stays within the cap.
  constexpr size_t kNoteRoom = 80;
  std::u16string text = pairedSurrogatesOnly(system) + u"\r\n";
  size_t bytes = utf8Length(text);
  size_t dropped = 0;
  size_t droppedChars = 0;
  for (const std::u16string& line : lines) {
    if (dropped == 0) {
      std::u16string block;
      for (const std::u16string& piece : statisticsPieces(line)) block += piece + u"\r\n";
      const size_t blockBytes = utf8Length(block);
      if (bytes + blockBytes + kNoteRoom <= cap) {
        text += block;
        bytes += blockBytes;
        continue;
      }
    }
    ++dropped;
    droppedChars += line.size();
  }
  if (dropped) text += droppedLinesNote(dropped, droppedChars) + u"\r\n";
  return text;
}

// ---- Workers --------------------------------------------------------------------

ReportWorker::~ReportWorker() { stop(); }

void ReportWorker::stop() {
  abort_.store(1);
  wake_.stop();
  join();
}

bool ReportWorker::begin() {
  if (!isFinished()) return false;
  abort_.store(0);
  wake_.reset();
  return TempThread::start();
}

bool ReportWorker::post(const std::u16string& url, const std::u16string& body, std::u16string& answer) {
  ServicePoster poster(url);
  poster.setAbortFlag(&abort_, &wake_);
  return poster.post(body, &answer);
}

bool FeedbackStart::start(const std::u16string& url, const std::u16string& aid, const std::u16string& pin) {
  if (!isFinished()) return false;
  url_ = url;
  aid_ = aid;
  pin_ = pin;
  return begin();
}

void FeedbackStart::run() {
  std::u16string answer;
  post(url_, startReportBody(aid_, pin_), answer);
}

bool FeedbackUpdate::start(const std::u16string& url, const std::u16string& aid, const std::u16string& pin,
                           const std::u16string& tempFolder) {
  if (!isFinished()) return false;
  url_ = url;
  aid_ = aid;
  pin_ = pin;
  folder_ = tempFolder;
  previous_.clear();
  return begin();
}

void FeedbackUpdate::run() {
  previous_ = takePreviousVersion(folder_);
  if (previous_.empty()) return;
  std::u16string answer;
  post(url_, updateReportBody(aid_, pin_, previous_), answer);
}

bool ReportsChecker::start(const std::u16string& url, const std::u16string& aid) {
  if (!isFinished()) return false;
  url_ = url;
  aid_ = aid;
  return begin();
}

void ReportsChecker::run() {
  std::u16string answer;
  // Only the word itself: "OK,more" is not a yes.
  if (post(url_, reportsCheckBody(aid_), answer) && asciiUpper(trim(answer)) == u"OK") allowed_.store(true);
}

bool FeedbackSender::start(const std::u16string& url, const std::u16string& aid, const std::u16string& author,
                           const std::u16string& subject, const std::u16string& message) {
  if (!isFinished()) return false;
  url_ = url;
  aid_ = oneLine(aid);
  author_ = oneLine(author);
  if (author_.empty()) author_ = u"-";
  subject_ = oneLine(subject);
  message_ = message;
  sent_ = false;
  return begin();
}

void FeedbackSender::run() {
  std::u16string answer;
  sent_ = post(url_, feedbackBody(aid_, author_, subject_, message_), answer) && serviceAccepted(answer);
}

}  // namespace brevlin
