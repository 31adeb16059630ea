// Tables made anew on a disk that fails: a sort, an import that replaces a
// table and an insert whose records are written into pages directly and
// copied, each met by a full disk, a short write, a failed flush and a
// failed rename. Every table must stay byte for byte as it was, no partial
// file may be left, and the error must name the table and the cause.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "dbhost/error.h"
#include "file/faulty_file_system.h"
#include "io/table_io.h"
#include "query_fixture.h"

namespace dbhost::query::testing {
namespace {

namespace fs = std::filesystem;

// The tables every operation starts from, and a list to import.
void setUp(QueryFixture& fx) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("name" + std::to_string(i) + "|" + std::to_string(99999 - i * 7));
  fx.writeTable(":WORK:NAMES.DB", "Name:A10 | Zip:A10", names);
  fx.writeTable(":WORK:MAIL.DB", "Name:A10 | Zip5:A5 | Zip3:A3", {});
  std::ofstream(fx.work().parent_path() / "names.csv") << "Name,Zip\nann,12345\nbob,54321\n";
}

struct Operation {
  const char* name;
  const char* table;  // the table its errors must name
  std::function<void(QueryFixture&)> run;
};

const Operation kOperations[] = {
    {"sort", "NAMES.DB", [](QueryFixture& fx) { fx.catalog().sort(fx.catalog().locationOfFile(fx.work() / "NAMES.DB"), {"Zip"}); }},
    {"import over a table", "NAMES.DB",
     [](QueryFixture& fx) {
       io::ImportOptions options;
       options.replace = true;
       io::importCsv(fx.catalog(), fx.work().parent_path() / "names.csv", fx.catalog().locationOfFile(fx.work() / "NAMES.DB"), options);
     }},
    {"insert by direct fill and copies", ".DB",
     [](QueryFixture& fx) {
       const QueryResult result = fx.run(kNamesIntoMail);
       EXPECT_EQ(result.ways.front(), Way::DirectFill);
     }},
};

TEST(TableFaults, EveryFaultLeavesEveryTableAsItWasAndSaysWhy) {
  const struct {
    const char* name;
    file::Faults faults;
    const char* cause;
  } faults[] = {
      {"disk full at the first write", {.failWriteAt = 1}, "the disk is full"},
      {"disk full at the second write", {.failWriteAt = 2}, "the disk is full"},
      {"short writes, then a full disk", {.failWriteAt = 4, .shortWrites = true}, "the disk is full"},
      {"the flush of the new table fails", {.failSyncAt = 1}, "the disk reported an error"},
      {"the rename fails", {.failRenameAt = 1}, "the disk reported an error"},
  };
  for (const Operation& operation : kOperations) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(operation.name) + ", " + fault.name);
      file::FaultyFileSystem files;
      QueryFixture fx(files);
      setUp(fx);
      const std::map<std::string, std::string> before = fx.snapshot();
      files.arm(fault.faults);
      try {
        operation.run(fx);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(operation.table), std::string::npos) << message;
        EXPECT_NE(message.find(fault.cause), std::string::npos) << message;
      }
      // Byte for byte, and nothing beside them (a partial file, a journal).
      const std::map<std::string, std::string> after = fx.snapshot();
      EXPECT_EQ(after.size(), before.size());
      for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed";
      }
      for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name << " was left";
    }
  }
}

// Writes cut short are written again until whole: the tables come out as on
// a disk that writes everything at once.
TEST(TableFaults, ShortWritesGiveTheTablesOfAWholeWrite) {
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    file::FaultyFileSystem files;
    QueryFixture whole, cut(files);
    setUp(whole);
    setUp(cut);
    files.arm({.shortWrites = true});
    operation.run(whole);
    operation.run(cut);
    EXPECT_GT(files.writes(), 2) << "the writes did not go through the file layer";
    EXPECT_EQ(whole.snapshot(), cut.snapshot());
  }
}

// The directory's flush comes after the rename: the sorted table is in
// place, and the error says so instead of claiming the table is as it was.
TEST(TableFaults, AFailedDirectoryFlushSaysTheNewTableIsInPlace) {
  file::FaultyFileSystem files;
  QueryFixture fx(files), reference;
  setUp(fx);
  setUp(reference);
  reference.catalog().sort(reference.catalog().locationOfFile(reference.work() / "NAMES.DB"), {"Zip"});
  files.arm({.failSyncAt = 2});
  try {
    fx.catalog().sort(fx.catalog().locationOfFile(fx.work() / "NAMES.DB"), {"Zip"});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("in place"), std::string::npos) << e.what();
  }
  EXPECT_EQ(fx.readTable(":WORK:NAMES.DB").rows, reference.readTable(":WORK:NAMES.DB").rows);
}

}  // namespace
}  // namespace dbhost::query::testing
