#include "download/http_probe.h"

#include "core/config_store.h"
#include "core/text.h"
#include "download/download_record.h"
#include "framework/work_record.h"
#include "net/result_names.h"
#include "platform/thread.h"

namespace brevlin {

namespace {

constexpr int32_t kProbingText = 323;
constexpr size_t kMaxHeaderChars = 64;

}  // namespace

bool HttpRedirector::onRedirect(const std::u16string& location) {
  targetUrl = location;
  return true;
}

HttpRedirector::Step HttpRedirector::fail(std::u16string why) {
  failure = std::move(why);
  return Step::Failed;
}

std::u16string HttpRedirector::answerText(int result) const {
  if (result == kHttpOk && !headerLines().empty()) return headerLines().front();
  return httpResultName(result);
}

HttpRedirector::Step HttpRedirector::step() {
  clearExtraHeaders();
  if (int r = head(currentUrl); r != kHttpOk) return fail(u"HEAD: " + answerText(r));
  const int status = statusCode();
  // An error answer is no file, whatever its type says; nor is a part of
  // one, whose length is the part's.
  if (status >= 400 || (status >= 200 && status < 300 && status != 200))
    return fail(u"HEAD: " + answerText(kHttpOk));
  std::u16string type = findHeader(u"Content-Type");
  if (type.empty() || type.size() >= kMaxHeaderChars) return fail(u"HEAD: no usable Content-Type");
  const bool html = type.find(u"html") != std::u16string::npos;
  const bool page = html || type.find(u"text") != std::u16string::npos;
  // A redirect answer to HEAD is followed through GET like a page.
  if (!page && (status < 300 || status >= 400)) return Step::File;
  const bool textFile = textMayBeFile && !html && status < 300;
  clearExtraHeaders();
  // Without a sink only a taken redirect gives 0.
  const int r = get(currentUrl, nullptr);
  if (r == kHttpOk) return Step::Redirected;
  // A text file is served as it is, its length known.
  if (textFile && statusCode() == 200 && contentLength() > 0) return Step::File;
  if (r == kHttpFailed && statusCode() > 0 && statusCode() < 300)
    return fail(u"a web page, not a file (" + type + u")");
  return fail(u"GET: " + answerText(r == kHttpFailed && statusCode() > 0 ? kHttpOk : r));
}

bool HttpRedirector::resolve(const std::u16string& url) {
  currentUrl = url;
  targetUrl = url;
  failure.clear();
  for (int n = 0; n < kMaxSteps; ++n) {
    Step s = step();
    if (s == Step::File) return true;
    if (s == Step::Failed) return false;
    if (targetUrl == currentUrl) {
      failure = u"a redirect to itself";
      return false;
    }
    currentUrl = targetUrl;
  }
  failure = u"more than " + decimal(kMaxSteps) + u" redirects";
  return false;
}

std::u16string HttpRedirector::dump() const {
  std::u16string out = u"(" + serverAddress() + u")\r\n";
  for (const auto& line : headerLines()) out += line + u"\r\n";
  for (const auto& line : bodyLines()) out += line + u"\r\n";
  return out;
}

void HttpGetHeadThread::run() {
  failure.clear();
  {
    HttpRedirector redirector(abortFlag, wake);
    redirector.textMayBeFile = textMayBeFile;
    const bool resolved = redirector.resolve(url);
    // Two lengths that disagree give none (-2).
    int64_t size = resolved ? redirector.contentLength() : 0;
    if (size <= 0) {
      failure = url + u": " +
                (!resolved    ? redirector.failure
                 : size == -2 ? std::u16string(u"Content-Length lines that disagree")
                 : size == 0  ? std::u16string(u"an empty file")
                              : std::u16string(u"no Content-Length"));
      logWork(WorkRecord(kWorkError)
                  .set(kFieldRequest, u"HEAD")
                  .set(kFieldUrl, url)
                  .set(kFieldServer, redirector.dump()));
    } else if (callback) {
      callback->onProbe(id, redirector.targetUrl, size);
    }
  }
  if (callback) callback->onProbeEnded(id);
}

HttpGetHeadInfo::HttpGetHeadInfo() {
  for (int i = 0; i < kProbes; ++i) {
    probes[i].id = i;
    probes[i].callback = this;
    probes[i].abortFlag = &stopRequested;
    probes[i].wake = &stopSignal;
  }
}

HttpGetHeadInfo::~HttpGetHeadInfo() {
  // A probe never outlives the command it reports to.
  stopRequested = 1;
  stopSignal.stop();
  for (auto& probe : probes) probe.join();
}

void HttpGetHeadInfo::stop() {
  NetworkCommand::stop();
  // Under the lock: the wait cannot miss it between its test and its sleep.
  { platform::LockGuard guard(lock); }
  probeEnded_.notify_all();
}

void HttpGetHeadInfo::onProbeEnded(int32_t id) {
  {
    platform::LockGuard guard(lock);
    if (id >= 0 && id < kProbes) ended_[id] = true;
  }
  probeEnded_.notify_all();
}

void HttpGetHeadInfo::waitForProbes(bool (&ended)[kProbes]) {
  std::unique_lock<platform::Lock> guard(lock);
  auto any = [&] {
    for (bool e : ended_)
      if (e) return true;
    return false;
  };
  probeEnded_.wait(guard, [&] { return stopRequested != 0 || any(); });
  for (int i = 0; i < kProbes; ++i) {
    ended[i] = ended_[i];
    ended_[i] = false;
  }
}

void HttpGetHeadInfo::onProbe(int32_t, const std::u16string& finalUrl, int64_t size) {
  if (finalUrl.empty() || !record) return;
  platform::LockGuard guard(lock);
  if (!sizeKnown_) {
    answers_.push_back(Answer{finalUrl, static_cast<uint64_t>(size)});
    return;
  }
  if (static_cast<uint64_t>(size) == record->size()) record->goodLinks.push_back(finalUrl);
}

void HttpGetHeadInfo::noteFailure(int i) {
  // A stop is no reason of the link's.
  if (failure_.empty() && !stopRequested && !probes[i].failure.empty()) failure_ = probes[i].failure;
}

std::u16string HttpGetHeadInfo::failureDetail() const {
  return result.load() == 1 ? std::u16string() : failure_;
}

void HttpGetHeadInfo::decideSize() {
  uint64_t best = 0;
  size_t bestCount = 0;
  bool tie = false;
  for (const Answer& a : answers_) {
    size_t n = 0;
    for (const Answer& b : answers_) n += b.size == a.size ? 1 : 0;
    if (n > bestCount) {
      best = a.size;
      bestCount = n;
      tie = false;
    } else if (n == bestCount && a.size != best) {
      tie = true;
    }
  }
  // As many links for one size as for another: nothing tells which file is
  // the right one, so none is good.
  if (tie) failure_ = u"the links disagree on the file's size";
  if (bestCount == 0 || tie) return;
  record->setSize(best);
  for (const Answer& a : answers_)
    if (a.size == best) record->goodLinks.push_back(a.url);
}

bool HttpGetHeadInfo::giveCandidate(int i) {
  if (stopRequested || record->candidateLinks.empty()) return false;
  probes[i].url = record->candidateLinks.back();
  probes[i].textMayBeFile = !record->isServiceLink;
  record->candidateLinks.pop_back();
  tried.push_back(probes[i].url);
  {
    platform::LockGuard guard(lock);
    ended_[i] = false;
  }
  probes[i].start();
  // A thread that could not be made never reports its end: the link counts
  // as tried, and the probe is free again.
  return probes[i].hasHandle();
}

void HttpGetHeadInfo::run() {
  if (!record) {
    result = 8;
    return;
  }
  record->setStatusText(loadResourceString(kProbingText));
  {
    platform::LockGuard guard(lock);
    record->goodLinks.clear();
    record->usedLinks.clear();
    sizeKnown_ = record->size() != 0;  // a restored download keeps its size
    answers_.clear();
  }
  // A plain URL whose last probe found nothing is probed again at its link
  // (every candidate was handed out then).
  if (!record->isServiceLink && record->candidateLinks.empty())
    record->candidateLinks.push_back(record->link);
  // Every probe that ends is given the next candidate at once; the command
  // ends as soon as the last answer is in.
  bool busy[kProbes] = {};
  while (!stopRequested) {
    bool anyBusy = false;
    for (int i = 0; i < kProbes; ++i) {
      while (!busy[i] && !record->candidateLinks.empty() && !stopRequested) busy[i] = giveCandidate(i);
      anyBusy = anyBusy || busy[i];
    }
    if (!anyBusy) break;
    bool ended[kProbes];
    waitForProbes(ended);
    for (int i = 0; i < kProbes; ++i) {
      if (!ended[i]) continue;
      probes[i].join();  // past its last call: its handle is free a moment later
      noteFailure(i);
      busy[i] = false;
    }
  }
  // Stopped: each probe ends at its next step.
  for (auto& probe : probes) probe.join();

  platform::LockGuard guard(lock);
  if (!sizeKnown_) decideSize();
  if (!record->goodLinks.empty()) {
    if (record->isServiceLink)
      record->singleThread = record->goodLinks.front().find(u"&s=0") == std::u16string::npos;
    // The record keeps every candidate for a later probe.
    record->candidateLinks.swap(tried);
  }
  result = record->goodLinks.empty() ? 8 : 1;
}

}  // namespace brevlin
