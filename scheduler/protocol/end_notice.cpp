/*
 * Accepts only an end-notice frame without data, for the host's type with the host bit, numbering
 * 1..999.
 */
#include "scheduler/protocol/end_notice.h"

namespace vyr4::scheduler {

int EndedRequester(const vyr4csdatamsg& msg, int clientType) {
  const bool notice = msg.msgtype == hubmsg::kEndNotice && msg.datalen == 0 && msg.data.empty() &&
                      msg.cltyp == ((clientType & 0x7F) | kHostBit);
  return notice && msg.conid >= 1 && msg.conid < 1000 ? msg.conid : 0;
}

}  // namespace vyr4::scheduler
