// When a mailing's tables reach the disk: the presort flushes nothing it
// writes until its last stage is done, then every table, each file and then
// each folder, and only then writes its finished mark; a flush that fails
// there fails the run with the mailing still marked unfinished.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dbhost/error.h"
#include "mailing_fixture.h"
#include "tests/file/recording_file_system.h"

namespace dbhost::testing {
namespace {

namespace fs = std::filesystem;

class DurabilityTest : public MailingFixture {
 protected:
  void SetUp() override {
    MailingFixture::SetUp();
    writeNames(pieces(40, "60614"));
    writeRates({{0.29, 0.32}});
    files_ = &disk_;
    work_ = fs::canonical(work_);
    priv_ = fs::canonical(priv_);
  }

  // The indexes of the flushes of the work mark's temporary files.
  std::vector<std::size_t> markFlushes(const std::vector<std::string>& steps) const {
    std::vector<std::size_t> at;
    const std::string mark = "fsync " + (work_ / "..dbhost.work.").string();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].rfind(mark, 0) == 0) at.push_back(i);
    }
    return at;
  }

  RecordingFileSystem disk_;
};

TEST_F(DurabilityTest, TheRunFlushesEveryTableAtItsEndThenItsFoldersThenTheMark) {
  runScript("MAILPREP");
  const std::vector<std::string> steps = disk_.steps();
  const std::vector<std::size_t> marks = markFlushes(steps);
  ASSERT_EQ(marks.size(), 2u) << ::testing::PrintToString(steps);
  ASSERT_LT(marks[1] + 1, steps.size());
  EXPECT_EQ(steps[marks[0] + 1], "fsync " + work_.string());  // unfinished, durably, first
  EXPECT_EQ(steps[marks[1] + 1], "fsync " + work_.string());

  // Between the marks, only the final flush: each file once, then the two
  // folders; nothing started early.
  std::vector<std::string> files, folders;
  for (std::size_t i = marks[0] + 2; i < marks[1]; ++i) {
    const std::string& step = steps[i];
    if (step.rfind("exchange ", 0) == 0) continue;  // a table swapped in: no flush
    ASSERT_EQ(step.rfind("fsync ", 0), 0u) << step;
    const fs::path path = step.substr(6);
    if (fs::is_directory(path)) {
      folders.push_back(path);
    } else {
      EXPECT_TRUE(folders.empty()) << "a file flushed after a folder: " << path;
      files.push_back(path);
    }
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{priv_.string(), work_.string()}));
  const std::set<std::string> distinct(files.begin(), files.end());
  EXPECT_EQ(distinct.size(), files.size()) << "a file flushed twice";
  for (const auto& entry : fs::directory_iterator(work_)) {
    const std::string name = entry.path().filename();
    if (entry.path().extension() != ".DB" || name == "NAMES.DB" || name == "RATE.DB") continue;
    EXPECT_TRUE(distinct.count(entry.path())) << name << " was never flushed";
  }
  EXPECT_TRUE(distinct.count(priv_ / "aliases"));

  // Outside a run, a step flushes as it returns: the clean-up's removals.
  disk_.clear();
  runScript("MAILWIPE");
  const std::vector<std::string> wipe = disk_.steps();
  EXPECT_NE(std::find(wipe.begin(), wipe.end(), "fsync " + work_.string()), wipe.end());
}

TEST_F(DurabilityTest, AFlushThatFailsAtTheEndFailsTheRunAndLeavesItUnfinished) {
  disk_.failFlushOf("MAIL.DB");
  try {
    runScript("MAILPREP");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("MAIL.DB: the disk reported an error"), std::string::npos) << e.what();
  }
  EXPECT_EQ(fileBytes(work_ / ".dbhost.work"), "unfinished MAILPREP\n");
  disk_.failFlushOf("");
  runScript("MAILPREP");
  EXPECT_EQ(fileBytes(work_ / ".dbhost.work"), "finished MAILPREP\n");
}

}  // namespace
}  // namespace dbhost::testing
