#include "service/service_poster.h"

#include "net/http_client.h"

namespace brevlin {

namespace {

class AbortableClient : public HttpClient {
 public:
  explicit AbortableClient(const std::atomic<int32_t>* flag) : flag_(flag) {}
  bool isAborted() override { return flag_ && flag_->load() != 0; }

 private:
  const std::atomic<int32_t>* flag_;
};

}  // namespace

bool ServicePoster::post(const std::u16string& form, std::u16string* answer) {
  if (!answer) return false;
  AbortableClient client(abort_);
  client.setStopSignal(wake_);
  if (connectMs_) client.setConnectTimeoutMs(connectMs_);
  if (receiveMs_) client.setReceiveTimeoutMs(receiveMs_);
  lastResult_ = client.postForm(url_, form);

  const std::vector<std::u16string>& body = client.bodyLines();
  if (lastResult_ == kHttpOk) {
    std::u16string joined;
    for (size_t i = 0; i < body.size(); ++i) {
      if (i) joined += u',';
      joined += body[i];
    }
    *answer = std::move(joined);
  }

  dump_ += u'(';
  dump_ += client.serverAddress();
  dump_ += u")\r\n";
  for (const std::u16string& line : client.headerLines()) {
    dump_ += line;
    dump_ += u"\r\n";
  }
  for (const std::u16string& line : body) {
    dump_ += line;
    dump_ += u"\r\n";
  }
  return lastResult_ == kHttpOk;
}

}  // namespace brevlin
