#include "lib/lang/language_store.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "language_test_files.h"
#include "lib/lang/language_texts.h"

namespace vyr4 {
namespace {

using test::LanguageFileBytes;

class LanguageSharing : public ::testing::Test {
 protected:
  LanguageDirs dirs() const { return {dir_.path(), dir_.path()}; }
  // Files written long enough ago for their times to tell every later change.
  void writeMain(const LanguageFileBytes& f, int ageSeconds = 3600) const {
    f.writeAged(dir_.path() / kMainLanguageFile, ageSeconds);
  }

  test::TempDir dir_;
  LanguageStore store_;
};

TEST_F(LanguageSharing, SameFilesShareOneTable) {
  writeMain(LanguageFileBytes().add(5, 0, u"Start").add(5, 1, u"Anfang"));
  const LanguageLoad first = store_.load(dirs(), 0, 0);
  EXPECT_EQ(store_.load(dirs(), 0, 0).table, first.table);
  EXPECT_NE(store_.load(dirs(), 1, 0).table, first.table);
  EXPECT_EQ(store_.load(dirs(), 1, 0).table->gettext(5, false), u"Anfang");

  std::vector<std::shared_ptr<const LanguageTable>> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&] { slot = store_.load(dirs(), 0, 0).table; });
  for (auto& t : threads) t.join();
  for (const auto& table : seen) EXPECT_EQ(table, first.table);
}

TEST_F(LanguageSharing, ChangedOrNewFileIsReadAgain) {
  writeMain(LanguageFileBytes().add(5, 0, u"old"));
  const LanguageLoad before = store_.load(dirs(), 0, 0);
  EXPECT_EQ(before.result, LoadLangResult::WithoutOverrides);

  LanguageFileBytes().add(5, 253, u"custom").writeAged(dir_.path() / kUserOverrideFile, 3600);
  const LanguageLoad withOverride = store_.load(dirs(), 0, 0);
  EXPECT_EQ(withOverride.result, LoadLangResult::WithOverrides);
  EXPECT_EQ(withOverride.table->gettext(5, false), u"custom");

  writeMain(LanguageFileBytes().add(5, 0, u"new"), 1800);  // same size, later time
  EXPECT_EQ(store_.load(dirs(), 0, 0).table->gettext(5, true), u"new");

  std::filesystem::remove(dir_.path() / kMainLanguageFile);
  EXPECT_EQ(store_.load(dirs(), 0, 0).result, LoadLangResult::MainFileMissing);
}

TEST_F(LanguageSharing, FileWrittenJustBeforeReadingIsReadAgain) {
  // Two writes of the same size within one tick of the file clock leave equal times.
  writeMain(LanguageFileBytes().add(5, 0, u"one"), 0);
  EXPECT_EQ(store_.load(dirs(), 0, 0).table->gettext(5, true), u"one");
  writeMain(LanguageFileBytes().add(5, 0, u"two"), 0);
  EXPECT_EQ(store_.load(dirs(), 0, 0).table->gettext(5, true), u"two");
}

TEST_F(LanguageSharing, ComponentKeepsNamesAndVersionOfEarlierLoads) {
  writeMain(LanguageFileBytes().add(1, 0, u"Deutsch").add(1, 7, u"Svenska"));
  LanguageFileBytes().header(42).writeAged(dir_.path() / kCommonOverrideFile, 3600);

  LanguageTexts texts(store_);
  texts.loadInitial(dirs());
  EXPECT_EQ(texts.version(), 0u);  // a component starts with version 0
  EXPECT_EQ(texts.loadlang(dirs(), 7, 0), 0);
  EXPECT_EQ(texts.version(), 42u);
  EXPECT_EQ(texts.table().getlangname(7), u"Svenska");

  // A load without the name record and without the common file keeps name and version,
  // but the count is that of the new load.
  writeMain(LanguageFileBytes().add(1, 0, u"Deutsch2").add(5, 0, u"x"));
  std::filesystem::remove(dir_.path() / kCommonOverrideFile);
  EXPECT_EQ(texts.loadlang(dirs(), 7, 0), 1);
  EXPECT_EQ(texts.version(), 42u);
  EXPECT_EQ(texts.table().getlangname(7), u"Svenska");
  EXPECT_EQ(texts.table().getlangname(0), u"Deutsch2");
  EXPECT_EQ(texts.table().getlanganz(), 1);

  // The store's table is untouched by one component's kept names.
  LanguageTexts fresh(store_);
  EXPECT_EQ(fresh.loadlang(dirs(), 7, 0), 1);
  EXPECT_EQ(fresh.table().getlangname(7), u"");

  std::filesystem::remove(dir_.path() / kMainLanguageFile);
  EXPECT_EQ(texts.loadlang(dirs(), 7, 0), 5);
  EXPECT_EQ(texts.table().gettext(5, true), u"");
  EXPECT_EQ(texts.table().getlangname(0), u"Deutsch2");
  EXPECT_EQ(texts.table().getlanganz(), 0);
}

}  // namespace
}  // namespace vyr4
