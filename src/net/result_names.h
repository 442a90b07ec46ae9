// Names of the protocol clients' result codes, for failure details that a
// person reads (the status tooltip, the developer trace).
#pragma once

#include <string>

namespace brevlin {

struct FtpReply;

// "connect timeout (5)"; a code without a name reads "result N".
std::u16string httpResultName(int result);
std::u16string ftpResultName(int result);
// "FTP 550 No such file" of a reply; empty for none.
std::u16string ftpReplyText(const FtpReply& reply);

}  // namespace brevlin
