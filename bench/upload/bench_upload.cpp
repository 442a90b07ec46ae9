// brevlin's side of the upload benchmark (bench/upload/run.py runs it next
// to curl and md5sum and prints the table):
//
//   bench_upload ftp HOST:PORT LOGIN PASSWORD FILE REMOTE
//       logs in (passive, MODE S, TYPE I), lists the folder as the transfer
//       status does, and appends FILE from 0 to REMOTE through the client's
//       own per-block progress hook into an upload record.
//   bench_upload digest FILE
//       the digest status's hashing path (256 KiB blocks, file kept out of
//       the system cache) with the md5speed pauses off; prints the digest.
//
// Each prints one line "ok SECONDS BYTES [DIGEST]" (SECONDS measured around
// the transfer or the hashing only) and exits 0, or a reason and exits 1.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/text.h"
#include "net/ftp_client.h"
#include "upload/file_digest.h"
#include "upload/upload_record.h"

using namespace brevlin;
using Clock = std::chrono::steady_clock;

namespace {

// The progress text's template as the language library gives it.
const char16_t kTemplate[] = u"%s/s, %t elapsed, %f left";

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int ftp(const std::string& server, const std::string& login, const std::string& password,
        const std::string& file, const std::string& remote) {
  UploadRecord record;
  record.src = fromUtf8(file);
  if (checkUploadFile(record) != kDigestOk) {
    std::printf("cannot read %s\n", file.c_str());
    return 1;
  }
  FtpClient client;
  client.setProgressTemplate(kTemplate);
  client.setRecord(&record);
  client.setPassive(true);
  int r = client.connect(fromUtf8(server), fromUtf8(login), fromUtf8(password), u"");
  if (r != kFtpOk) {
    std::printf("login failed: %d (%d)\n", r, client.lastReply().code);
    return 1;
  }
  client.setTransferMode(true);
  client.setTransferType(true);
  if ((r = client.listDirectory()) != kFtpOk) {
    std::printf("listing failed: %d\n", r);
    return 1;
  }
  const auto start = Clock::now();
  r = client.appendFile(record.src, fromUtf8(remote), 0);
  const double seconds = since(start);
  if (r != kFtpOk) {
    std::printf("append failed: %d (%d)\n", r, client.lastReply().code);
    return 1;
  }
  if (record.uploadedBytes() != record.fileSize()) {
    std::printf("the record says %llu of %llu bytes\n", (unsigned long long)record.uploadedBytes(),
                (unsigned long long)record.fileSize());
    return 1;
  }
  std::printf("ok %.6f %llu\n", seconds, (unsigned long long)record.fileSize());
  return 0;
}

int digest(const std::string& file) {
  UploadRecord record;
  record.src = fromUtf8(file);
  std::atomic<int32_t> stop{0};
  const auto start = Clock::now();
  const int32_t r = digestUploadFile(record, 0, stop, kTemplate, false);
  const double seconds = since(start);
  if (r != kDigestOk) {
    std::printf("digest failed: %d\n", r);
    return 1;
  }
  std::printf("ok %.6f %llu %s\n", seconds, (unsigned long long)record.fileSize(),
              toUtf8(record.shared(&UploadRecord::md5)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "ftp" && argc == 7) return ftp(argv[2], argv[3], argv[4], argv[5], argv[6]);
  if (mode == "digest" && argc == 3) return digest(argv[2]);
  std::fprintf(stderr,
               "usage: bench_upload ftp HOST:PORT LOGIN PASSWORD FILE REMOTE\n"
               "       bench_upload digest FILE\n");
  return 2;
}
