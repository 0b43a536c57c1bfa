// The records' texts against the end of the text file (TransportHistory::clearTextsPastEnd).
#include <algorithm>

#include "lib/history/record_scan.h"
#include "lib/history/text_chain.h"
#include "lib/history/transport_history.h"

namespace vyr4 {

TransportHistory::CutTexts TransportHistory::clearTextsPastEnd() {
  CutTexts cut;
  // Without a history path or history file the result is 3 and nothing is counted.
  if (openfahrtdbread() != 0) {
    cut.result = 3;
    return cut;
  }
  // A text file that is not open counts as 0 bytes; a negative size means the size could not be
  // read.
  const std::int64_t textSize = text_.isOpen() ? text_.size() : 0;
  if (textSize < 0) {
    cut.result = 5;
    return cut;
  }
  cut.textSize = textSize;
  RecordScan scan(history_, kTransportSize);
  const std::uint8_t* bytes = nullptr;
  xtransport40 record;
  for (;;) {
    const DataFile::Io io = scan.next(bytes);
    if (io == DataFile::Io::End) break;
    if (io == DataFile::Io::Error) {
      cut.result = 5;
      break;
    }
    TransportBytes raw;
    std::copy_n(bytes, raw.size(), raw.begin());
    fromBytes(raw, record);
    // These are transportAt's tests without the placeholder one; recNo must match the index just
    // read, so putRecord below rewrites the record in place.
    const bool sound = calctrchecksum(raw) == raw[1] && raw[0] == 0 && !allZero(raw) &&
                       record.recNo == scan.position() - 1;
    // Damaged records and records without text are left alone.
    if (!sound || record.textPos < 0 || record.textLen == 0) continue;
    const TextReach reach = textReach(text_, textSize, record);
    if (reach == TextReach::Inside) continue;
    if (reach == TextReach::Error) {
      cut.result = 5;
      break;
    }
    record.textPos = -1;
    record.textLen = 0;
    // A failed open or rewrite stops the scan with 5; records cleared before then stay cleared and
    // counted.
    if (openfahrtdbedit() != 0 || putRecord(record) != 0) {
      cut.result = 5;
      break;
    }
    ++cut.cleared;
  }
  return cut;
}

}  // namespace vyr4
