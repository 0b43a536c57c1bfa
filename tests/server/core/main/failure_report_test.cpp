// What a failing piece of work says: once when it begins, again only for another failure, and
// once when it works again, in the log and on the operator lines alike.
#include "server/core/main/failure_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr4 {
namespace {

TEST(FailureReport, SaysEachFailureOnceAndItsEndOnce) {
  std::vector<std::u16string> log;
  std::vector<std::u16string> shown;
  FailureReport report({[&](const std::u16string& l) { log.push_back(l); },
                        [&](const std::u16string& l) { shown.push_back(l); }});
  report.Succeeded(u"works");  // nothing failed: nothing to say
  EXPECT_FALSE(report.failing());
  for (int i = 0; i < 3; ++i) report.Failed(u"a: full");
  report.Failed(u"a: read-only");
  report.Failed(u"a: read-only");
  EXPECT_TRUE(report.failing());
  report.Succeeded(u"a works again");
  report.Succeeded(u"a works again");
  report.Failed(u"a: read-only");  // a new run of failures
  const std::vector<std::u16string> expected{u"a: full", u"a: read-only", u"a works again",
                                             u"a: read-only"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace vyr4
