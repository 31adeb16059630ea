// printReport end to end over a small directory of tables made through the
// store: the PDF's content, a missing table, and no output left on failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dbhost/error.h"
#include "file/faulty_file_system.h"
#include "render/label_template.h"
#include "render/report_printer.h"
#include "sample_tables.h"
#include "store/alias_registry.h"
#include "store/catalog.h"

namespace dbhost::render {
namespace {

namespace fs = std::filesystem;
using testing::run;

// Runs printReport against real tables: SetUp makes a WORK directory and fills it from the sample
// run through the catalog, print() builds the request, and the tests look at the result, the
// output file and what else lies in root_. Tables live in the subdirectories and output goes
// straight into root_, so a plain file there that a test did not expect is a leftover of the
// print. Tests that need labels call makeMail() before printing.
class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("printer_tests_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "priv");
    fs::create_directories(root_ / "work");
    aliases_ = std::make_unique<store::AliasRegistry>(root_ / "priv");
    aliases_->add("WORK", "Standard", root_ / "work");
    // Built on the registry, so WORK has to be added and the registry kept alive for as long as
    // the catalog is used.
    catalog_ = std::make_unique<store::Catalog>(*aliases_);
    // The tables of the sample run: the fixture directory.
    const testing::SampleRun sample;
    MemoryRowSource rows = sample.rows();
    // make() looks up the rows by this same table name, and the schema must have the fields that
    // the sample's rows name.
    make("ZIPCOUNT.DB", {{"Zip5", FieldType::alpha(5)}, {"Quantity", FieldType::number()}}, rows);
    make("3DGTZIP.DB", {{"Zip3", FieldType::alpha(3)}, {"Quantity", FieldType::number()}}, rows);
    make("SUMPOSTG.DB", {{"PiecesToMail", FieldType::number()}, {"TotalPostage", FieldType::money()}}, rows);
    make("CATEGORY.DB", {{"Cat", FieldType::alpha(1)}, {"Quantity", FieldType::number()}, {"Postage", FieldType::money()}}, rows);
    const Schema zipList = {{"Zip3", FieldType::alpha(3)}, {"Cat", FieldType::alpha(1)}, {"Quantity", FieldType::number()}};
    make("CAT2.DB", zipList, rows);
    make("CAT3.DB", zipList, rows);
  }
  void TearDown() override {
    // The catalog goes before the directory, so that it is no longer there when the files it works
    // on are deleted.
    catalog_.reset();
    fs::remove_all(root_);
  }

  // Makes `name` in WORK with `schema` and the sample's rows (by field name).
  void make(const std::string& name, const Schema& schema, MemoryRowSource& rows) {
    const fs::path file = catalog_->resolveFile(name, "WORK");
    catalog_->create(catalog_->locationOfFile(file), schema);
    const TableRows& data = rows.rows(name);
    std::unique_ptr<Cursor> cursor = catalog_->openCursor(catalog_->locationOfFile(file), name);
    for (const auto& row : data.rows) {
      // Each row is one edit: insert a record, set its fields, post it with endEdit. The step to
      // next() then moves past the new record, so that the following insert lands after it and the
      // rows keep the sample's order.
      cursor->edit();
      cursor->insertBeforeRecord();
      // Field names and values are paired by position, so a row needs a value for every entry in
      // data.fields.
      for (std::size_t i = 0; i < data.fields.size(); ++i) cursor->set(data.fields[i], row[i]);
      cursor->endEdit();
      cursor->next();
    }
    cursor->close();
  }

  // MAIL.DB with `pieces` pieces, for the labels (30 to a sheet).
  void makeMail(int pieces) {
    const fs::path file = catalog_->resolveFile("MAIL.DB", "WORK");
    Schema schema;
    for (const char* f : {"Name", "Address", "City", "State", "Zip"}) schema.push_back({f, FieldType::alpha(20)});
    catalog_->create(catalog_->locationOfFile(file), schema);
    std::unique_ptr<Cursor> cursor = catalog_->openCursor(catalog_->locationOfFile(file), "MAIL.DB");
    // Counts from 1, giving Piece1 to Piece100 for 100 pieces. At 30 to a sheet that is four
    // sheets, the last with 10 labels.
    for (int i = 1; i <= pieces; ++i) {
      cursor->edit();
      cursor->insertBeforeRecord();
      cursor->set("Name", "Piece" + std::to_string(i));
      // The first pair spells out its type because the braces after it have none of their own; the
      // list's type is deduced from that one.
      for (const auto& [field, value] : {std::pair<const char*, const char*>{"Address", "1 Elm St"},
                                         {"City", "Agawam"}, {"State", "MA"}, {"Zip", "01001"}})
        cursor->set(field, value);
      cursor->endEdit();
      cursor->next();
    }
    cursor->close();
  }

  // Prints `report` from the source tree's definitions. Text goes to `text` when the output is
  // "-"; `files` lets a test put a failing file layer under the same request. Errors pass through
  // to the caller.
  PrintResult print(const fs::path& output, OutputFormat format, std::ostream& text,
                    file::FileSystem& files = file::realFileSystem(), const std::string& report = "MAILSUMM") {
    PrintRequest request;
    request.files = &files;
    request.definition = DBHOST_SOURCE_DIR "/report/" + report + ".toml";
    request.output = output;
    request.format = format;
    request.pngDpi = 40;
    return printReport(*catalog_, request, format::RegionalSettings::forLocale("en_US"), text);
  }

  fs::path root_;
  // Declared ahead of catalog_, which refers to it: members are destroyed in reverse order, so the
  // registry outlives the catalog.
  std::unique_ptr<store::AliasRegistry> aliases_;
  std::unique_ptr<store::Catalog> catalog_;
};

TEST_F(Printer, PrintsTheSummaryFromTheTables) {
  std::ostringstream unused;
  const fs::path pdf = root_ / "MAILSUMM.pdf";
  const PrintResult result = print(pdf, OutputFormat::Pdf, unused);
  // The page count and path are checked before the skip, so they are tested even where pdftotext
  // is not installed.
  EXPECT_EQ(result.pages, 1);
  EXPECT_EQ(result.written, pdf);
  if (run("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  const std::string text = run("pdftotext -layout '" + pdf.string() + "' -");
  for (const char* part : {"First Class Presort", "Mailing Information", "01234", "$10.73", "169.00", "$50.05", "Total:"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.find("999"), std::string::npos);  // 3DGTZIP.DB is not shown
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(Printer, TextAndPngOutputs) {
  std::ostringstream text;
  EXPECT_EQ(print("-", OutputFormat::Text, text).pages, 1);
  EXPECT_NE(text.str().find("Direct"), std::string::npos);
  const PrintResult png = print(root_ / "sum.png", OutputFormat::Png, text);
  // For PNG the result names the first page's file, not the path asked for: sum.png becomes
  // sum-1.png.
  EXPECT_EQ(png.written, root_ / "sum-1.png");
  EXPECT_TRUE(fs::exists(root_ / "sum-1.png"));
}

TEST_F(Printer, MissingTableIsNamedAndLeavesNoOutput) {
  // 3DGTZIP.DB has to be present although the report does not show it; CAT3.DB is the last table
  // the fixture makes.
  for (const char* table : {"3DGTZIP.DB", "CAT3.DB"}) {
    SCOPED_TRACE(table);
    const fs::path file = catalog_->resolveFile(table, "WORK");
    // Moved into a subdirectory, so the scan of root_ below still sees directories alone. It is
    // put back at the end of the round, or the next one would be missing two tables.
    fs::rename(file, root_ / "priv" / "aside");
    std::ostringstream unused;
    const fs::path pdf = root_ / "out.pdf";
    try {
      print(pdf, OutputFormat::Pdf, unused);
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(table), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("print MAILSUMM"), std::string::npos) << e.what();
    }
    for (const auto& entry : fs::directory_iterator(root_))
      EXPECT_TRUE(entry.is_directory()) << "left behind: " << entry.path();
    fs::rename(root_ / "priv" / "aside", file);
  }
}

TEST_F(Printer, FieldOfAnotherTypeIsAnError) {
  // Replaces CAT2.DB with an empty table whose Quantity is alpha(5), the A5 of the message. With
  // no rows in it, the error has to come from the field's type and not from a value.
  catalog_->create(catalog_->resolve("CAT2.DB", "WORK"),
                   {{"Zip3", FieldType::alpha(3)}, {"Cat", FieldType::alpha(1)}, {"Quantity", FieldType::alpha(5)}});
  std::ostringstream unused;
  try {
    print(root_ / "out.pdf", OutputFormat::Pdf, unused);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("CAT2.DB: field Quantity is of type A5"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(root_ / "out.pdf"));
}

// The output through a file layer that fails: whatever fails, the file that
// was there is kept whole, nothing is left beside it, and the error names
// the report, the file and the cause.
TEST_F(Printer, AFailedWriteKeepsTheOldOutputAndSaysWhy) {
  // One way to fail: the report and format to print, the fault to inject, and the words for the
  // cause that the error must contain. `name` labels the case in failure messages.
  struct FaultCase {
    const char* name;
    const char* report;
    OutputFormat format;
    file::Faults faults;
    const char* cause;
  };
  const FaultCase cases[] = {
      {"PDF, disk full at once", "MAILSUMM", OutputFormat::Pdf, {.failWriteAt = 1}, "the disk is full"},
      // A document goes out in blocks of 64 KiB: writes cut short make the
      // fourth write one part way through it.
      {"PDF, disk full part way", "MAILSUMM", OutputFormat::Pdf, {.failWriteAt = 4, .shortWrites = true},
       "the disk is full"},
      {"PDF, fsync fails", "MAILSUMM", OutputFormat::Pdf, {.failSyncAt = 1}, "the disk reported an error"},
      {"PDF, rename fails", "MAILSUMM", OutputFormat::Pdf, {.failRenameAt = 1}, "the disk reported an error"},
      {"text, disk full", "MAILSUMM", OutputFormat::Text, {.failWriteAt = 1}, "the disk is full"},
      {"PNG, disk full", "MAILSUMM", OutputFormat::Png, {.failWriteAt = 2, .shortWrites = true}, "the disk is full"},
      // The labels are written sheet by sheet as they are laid out.
      {"labels PDF, disk full part way", "MAILLABL", OutputFormat::Pdf, {.failWriteAt = 4, .shortWrites = true},
       "the disk is full"},
      {"labels PDF, rename fails", "MAILLABL", OutputFormat::Pdf, {.failRenameAt = 1}, "the disk reported an error"},
      {"labels text, fsync fails", "MAILLABL", OutputFormat::Text, {.failSyncAt = 1}, "the disk reported an error"},
      {"labels PNG, disk full on the second page", "MAILLABL", OutputFormat::Png, {.failWriteAt = 2}, "the disk is full"},
  };
  const bool labels = fs::is_directory(defaultLabelTemplateFolder());
  // A hundred pieces fill four sheets, so the label cases have a second page to fail on and more
  // than one sheet to write.
  if (labels) makeMail(100);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!labels && std::string(c.report) == "MAILLABL") continue;  // the label-template database is not installed
    const fs::path out = root_ / (c.format == OutputFormat::Png ? "sum.png" : "sum.out");
    // The file the print would replace. A PNG print asked for sum.png writes its first page to
    // sum-1.png, so the old report has to stand under that name.
    const fs::path kept = c.format == OutputFormat::Png ? root_ / "sum-1.png" : out;
    { std::ofstream(kept) << "the old report"; }
    // Made anew for each case, so that its counts of writes, syncs and renames start over.
    file::FaultyFileSystem files(c.faults);
    std::ostringstream unused;
    try {
      print(out, c.format, unused, files, c.report);
      // Records the failure without leaving the test, so the checks on the old file and the
      // remaining cases still run.
      ADD_FAILURE() << "reported as written";
    } catch (const Error& e) {
      const std::string message = e.what();
      // Checks for the folder and not the full path, since a PNG page's file has another name than
      // `out`. All three parts are made std::string because the list's type is deduced from its
      // elements and they must agree.
      for (const std::string& part : {"print " + std::string(c.report) + ": cannot write ", out.parent_path().string(),
                                     std::string(c.cause)})
        EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    std::ifstream in(kept);
    // The extra parentheses around the first iterator make this a variable; without them the line
    // would declare a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "the old report");
    for (const auto& entry : fs::directory_iterator(root_))
      EXPECT_TRUE(entry.is_directory() || entry.path() == kept) << "left behind: " << entry.path();
    // Cleared for the next case: a sum.out left from a PDF or text case would count as left behind
    // in a PNG case, where `kept` is sum-1.png.
    fs::remove(kept);
  }
}

// Writes cut short are written on: the PDF is the same as one written whole.
TEST_F(Printer, ShortWritesGiveTheWholeDocument) {
  std::ostringstream unused;
  print(root_ / "whole.pdf", OutputFormat::Pdf, unused);
  file::FaultyFileSystem files({.shortWrites = true});
  print(root_ / "short.pdf", OutputFormat::Pdf, unused, files);
  auto bytes = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Shows that the writes really were cut short and went on in many pieces; had the document gone
  // out in a few full blocks, equal files would prove nothing.
  EXPECT_GT(files.writes(), 10);
  EXPECT_EQ(bytes(root_ / "short.pdf"), bytes(root_ / "whole.pdf"));
}

}  // namespace
}  // namespace dbhost::render
