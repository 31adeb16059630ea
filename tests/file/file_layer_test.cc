// The file layer with faults put in: what a writer sees and what is left on
// disk when the disk fills, a write is cut short, fsync or a rename fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbhost/error.h"
#include "file/faulty_file_system.h"
#include "file/output_stream.h"
#include "file/staged_file.h"
#include "tests/file/read_all.h"

namespace dbhost::file {
namespace {

namespace fs = std::filesystem;

class FileLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("file_layer_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    target_ = dir_ / "out.txt";
    std::ofstream(target_) << "old";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The names in the directory other than the target.
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path() != target_) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
  fs::path target_;
};

// A payload of several writes, so that a fault can strike part way.
void writeChunks(OutputFile& out, int chunks) {
  for (int i = 0; i < chunks; ++i) out.writeAll(std::string(1000, static_cast<char>('a' + i)));
}

struct FaultCase {
  const char* name;
  Faults faults;
  const char* cause;
};

TEST_F(FileLayer, EveryFaultKeepsTheOldFileLeavesNothingAndSaysWhy) {
  const FaultCase cases[] = {
      {"disk full at the first write", {.failWriteAt = 1}, "the disk is full"},
      {"disk full part way", {.failWriteAt = 3}, "the disk is full"},
      {"disk full after short writes", {.failWriteAt = 4, .shortWrites = true}, "the disk is full"},
      {"fsync of the file fails", {.failSyncAt = 1}, "the disk reported an error"},
      {"rename fails", {.failRenameAt = 1}, "the disk reported an error"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem files(c.faults);
    try {
      StagedFile staged(files, target_);
      writeChunks(staged.out(), 5);
      staged.commit();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("cannot write " + target_.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.cause), std::string::npos) << message;
      EXPECT_EQ(message.find(".tmp"), std::string::npos) << "names the temporary: " << message;
    }
    EXPECT_EQ(readAll(target_), "old");
    EXPECT_TRUE(others().empty()) << others().front();
  }
}

// A copy after a write, in the kernel and through short writes alike.
TEST_F(FileLayer, ShortWritesStillWriteEverything) {
  const fs::path source = dir_ / "source.bin";
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
  std::ofstream(source, std::ios::binary) << bytes;
  FaultyFileSystem faulty({.shortWrites = true});
  for (FileSystem* files : {static_cast<FileSystem*>(&faulty), &realFileSystem()}) {
    StagedFile staged(*files, target_);
    staged.out().writeAll("head:");
    staged.out().copyFrom(source);
    staged.commit();
    EXPECT_EQ(readAll(target_), "head:" + bytes);
  }
  EXPECT_GT(faulty.writes(), 20);  // the faults were met
}

// A stream cannot throw the file layer's error as it happens: finish() does,
// and the target is kept.
TEST_F(FileLayer, AStreamReportsTheFullDiskWhenFinished) {
  FaultyFileSystem files({.failWriteAt = 2});
  try {
    StagedFile staged(files, target_);
    OutputStream out(staged.out());
    for (int i = 0; i < 20000; ++i) out << "line " << i << ",with,some,fields\n";
    out.finish();
    staged.commit();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("the disk is full"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readAll(target_), "old");
  EXPECT_TRUE(others().empty());
}

TEST_F(FileLayer, AFailedDirectorySyncSaysTheNewFileIsInPlace) {
  FaultyFileSystem files({.failSyncAt = 2});  // the file's sync passes, the directory's fails
  StagedFile staged(files, target_);
  staged.out().writeAll("new");
  try {
    staged.commit();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("in place"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readAll(target_), "new");
}

TEST_F(FileLayer, TwoWritersOfOneTargetEachHaveTheirOwnTemporary) {
  // The target ends as one of them whole, never a mix.
  FileSystem& files = realFileSystem();
  StagedFile first(files, target_), second(files, target_);
  EXPECT_NE(first.out().path(), second.out().path());
  EXPECT_EQ(first.out().path().parent_path(), dir_);
  first.out().writeAll("first");
  second.out().writeAll("second");
  second.commit();
  first.commit();
  EXPECT_EQ(readAll(target_), "first");
}

TEST_F(FileLayer, UncommittedAndUnwritableTargets) {
  {
    StagedFile staged(realFileSystem(), target_);
    staged.out().writeAll("abandoned");
  }
  EXPECT_EQ(readAll(target_), "old");
  EXPECT_TRUE(others().empty());
  try {
    StagedFile staged(realFileSystem(), dir_ / "missing" / "out.txt");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(dir_.string() + "/missing/out.txt"), std::string::npos) << e.what();
  }
  auto device = realFileSystem().openDevice("/dev/null");
  device->writeAll("discarded");
  device->sync();
  device->close();
  EXPECT_THROW(realFileSystem().openDevice(target_), Error);
}

// A scratch file gives back what was appended from any offset and never has a
// name in its directory, whether the file system makes unnamed files or not,
// and through writes cut short.
TEST_F(FileLayer, AScratchFileReadsBackWhatWasAppendedAndLeavesNoName) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 13);
  FaultyFileSystem shortWrites({.shortWrites = true});
  FaultyFileSystem noUnnamedFiles({.noUnnamedFiles = true});
  for (FileSystem* files : {&realFileSystem(), static_cast<FileSystem*>(&shortWrites),
                            static_cast<FileSystem*>(&noUnnamedFiles)}) {
    fs::remove(target_);
    {
      std::unique_ptr<ScratchFile> scratch = files->createScratch(dir_);
      EXPECT_TRUE(fs::is_empty(dir_));
      scratch->append(bytes.data(), 100000);
      scratch->append(bytes.data() + 100000, bytes.size() - 100000);
      std::string back(bytes.size(), '\0');
      std::size_t got = 0;
      while (got < back.size()) {
        const std::size_t n = scratch->readAt(got, back.data() + got, back.size() - got);
        ASSERT_GT(n, 0u);
        got += n;
      }
      EXPECT_EQ(back, bytes);
      char tail[10];
      EXPECT_EQ(scratch->readAt(bytes.size() - 4, tail, sizeof tail), 4u);  // cut at the end
      EXPECT_EQ(std::string(tail, 4), bytes.substr(bytes.size() - 4));
      EXPECT_EQ(scratch->readAt(bytes.size() + 10, tail, sizeof tail), 0u);
      EXPECT_TRUE(fs::is_empty(dir_));
    }
    EXPECT_TRUE(fs::is_empty(dir_));
  }
  EXPECT_GT(shortWrites.writes(), 10);  // the cut-short writes were met
  try {
    realFileSystem().createScratch(dir_ / "missing");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot make a temporary file in " + (dir_ / "missing").string()),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace dbhost::file
