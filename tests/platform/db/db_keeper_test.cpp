#include "platform/db/db_keeper.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>

namespace vyr4::plat {
namespace {

// A job that holds its thread until the test opens the gate, then reports `failure`.
struct GatedJob {
  std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
  std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();
  DbKeeper::Job job(std::string failure) const {
    return [opened = gate->get_future().share(), ended = ended, failure](DbConnection&) {
      opened.wait();
      ended->set_value();
      return failure;
    };
  }
};

TEST(DbKeeper, TheOwnerTakesTheLinkBackOnlyOnceTheJobHasFinished) {
  DbKeeper keeper;
  EXPECT_FALSE(keeper.busy());
  EXPECT_FALSE(keeper.Take().has_value());
  EXPECT_FALSE(keeper.Wait().has_value());

  GatedJob gated;
  auto link = std::make_unique<DbConnection>();
  const DbConnection* handed = link.get();
  keeper.Start(std::move(link), gated.job("ping"));
  EXPECT_TRUE(keeper.busy());
  EXPECT_TRUE(keeper.running());
  EXPECT_FALSE(keeper.Take().has_value());  // the owner never waits for a running job

  gated.gate->set_value();
  gated.ended->get_future().wait();
  std::optional<DbKeeper::Outcome> outcome = keeper.Wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->link.get(), handed);
  EXPECT_EQ(outcome->failure, "ping");
  EXPECT_FALSE(keeper.busy());

  keeper.Start(std::make_unique<DbConnection>(),
               [](DbConnection&) -> std::string { throw std::runtime_error("out of memory"); });
  outcome = keeper.Wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->failure, "out of memory");
}

TEST(DbKeeper, AJobLetGoEndsOnItsOwnAndNobodyWaitsForIt) {
  GatedJob first;
  GatedJob last;
  std::optional<DbKeeper::Outcome> second;
  {
    DbKeeper keeper;
    keeper.Start(std::make_unique<DbConnection>(), first.job("connection"));
    keeper.Abandon();  // returns at once: the job is held at its gate
    EXPECT_FALSE(keeper.busy());

    keeper.Start(std::make_unique<DbConnection>(), [](DbConnection&) { return std::string(); });
    second = keeper.Wait();
    keeper.Start(std::make_unique<DbConnection>(), last.job(""));
  }  // the keeper ends with its last job held at the gate
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->failure.empty());
  // Each thread goes on with what it was given, and frees it.
  first.gate->set_value();
  last.gate->set_value();
  first.ended->get_future().wait();
  last.ended->get_future().wait();
}

}  // namespace
}  // namespace vyr4::plat
