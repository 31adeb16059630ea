// The label-order step of the presort on its own: a sort of the mailing on
// Cat, Zip, Name, then a separator record ahead of every Direct group
// (locate on Zip5 and Cat "1"), of every Zip 3 group of 50 or more (locate on
// Zip3 and Cat "2") and of the Residual pieces, each through the cursor as
// edit, insertBeforeRecord, set, endEdit.
//
// Input: a work directory holding MAIL.DB, ZIPCOUNT.DB and 3DGTZIP.DB as the
// presort leaves them before this step (--dir=W), or, without --dir, a
// generated address table of --records=N pieces and its group tables.
// Each run works on a fresh copy of MAIL.DB. Prints each phase's wall time
// per run and the medians. With --server=URI (a server alias's address,
// `postgresql://...?schema=S`; the schema is made anew) the three tables
// are loaded into that schema and every step runs there, through the
// server store's cursor: the same calls, on the other kind of store.
//
// Run: stage7_bench [--dir=W] [--records=N] [--runs=R] [--server=URI]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "address_table.h"
#include "dbhost/error.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "store/server/server_store.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"

namespace fs = std::filesystem;
using namespace dbhost;
using namespace dbhost::store;
using dbhost::store::bench::Clock;
using dbhost::store::bench::median;
using dbhost::store::bench::seconds;

namespace {

// A group table of `keyField` alpha(width) and Quantity from the counts of
// `file`'s records in category `cat`, grouped on `keyField`.
void makeGroupTable(const fs::path& mail, const fs::path& target, const std::string& keyField, int width,
                    const std::string& cat) {
  const Schema schema = {{keyField, FieldType::alpha(width)}, {"Quantity", FieldType::number()}};
  StagedTable staged(target, schema);
  {
    Database db = staged.open();
    Statement attach = db.prepare("ATTACH DATABASE ? AS src");
    attach.bindText(1, mail.string());
    attach.run();
    attach = Statement();
    const std::string key = quoteIdentifier(keyField);
    Statement fill = db.prepare("INSERT INTO records(_pos, " + key +
                                ", Quantity) SELECT row_number() OVER (ORDER BY " + key + ") * 4294967296, " + key +
                                ", count(*) FROM src.records WHERE Cat = ? GROUP BY " + key);
    fill.bindText(1, cat);
    fill.run();
    fill = Statement();
    db.exec("DETACH DATABASE src");
  }
  staged.commit();
}

struct Phases {
  double sort = 0, firstLocate = 0, direct = 0, zip3 = 0, residual = 0, close = 0;
  double posting = 0;   // of direct and zip3: the time in edit .. endEdit
  double locating = 0;  // of direct and zip3 after the first locate: the time in locate
  int inserted = 0;
  double total() const { return sort + firstLocate + direct + zip3 + residual + close; }
};

void insertSeparator(Cursor& mail, const char* address, double& posting) {
  const auto t = Clock::now();
  mail.edit();
  mail.insertBeforeRecord();
  mail.set("Name", std::string("********************"));
  mail.set("Address", std::string(address));
  mail.endEdit();
  posting += seconds(t);
}

// Makes `to` anew with the records of `from`, in order.
void copyTable(Catalog& catalog, const TableLocation& from, const TableLocation& to) {
  const Schema schema = catalog.schema(from);
  auto read = catalog.openCursor(from, from.name());
  if (store::server::ServerStore* server = to.store().server()) {
    server->load(to.name(), schema, [&](store::server::RecordSink& sink) {
      std::vector<Value> values(schema.size());
      read->scan([&](Cursor& record) {
        for (size_t i = 0; i < schema.size(); ++i) values[i] = record.get(schema[i].name);
        sink.add(values);
      });
    });
    return;
  }
  catalog.create(to, schema);
  auto write = catalog.openCursor(to, to.name());
  write->edit();
  read->scan([&](Cursor& record) {
    write->insertBeforeRecord();
    for (const Field& field : schema) write->set(field.name, record.get(field.name));
  });
  write->close();
}

// Where the tables are: the input folder's files, or a server alias.
struct Tables {
  TableLocation mail, zipCount, zip3Count;
};

Phases runOnce(Catalog& catalog, const fs::path& input, const fs::path& work, const std::optional<Tables>& server) {
  if (server) {
    copyTable(catalog, catalog.locationOfFile(input / "MAIL.DB"), server->mail);
  } else {
    fs::copy_file(input / "MAIL.DB", work / "MAIL.DB", fs::copy_options::overwrite_existing);
  }
  const Tables at = server ? *server
                           : Tables{catalog.locationOfFile(work / "MAIL.DB"), catalog.locationOfFile(input / "ZIPCOUNT.DB"),
                                    catalog.locationOfFile(input / "3DGTZIP.DB")};
  Phases p;
  auto t = Clock::now();
  catalog.sort(at.mail, {"Cat", "Zip", "Name"});
  p.sort = seconds(t);

  auto mail = catalog.openCursor(at.mail, "MAIL.DB");
  auto zipCount = catalog.openCursor(at.zipCount, "ZIPCOUNT.DB");
  t = Clock::now();
  bool firstDone = false;
  zipCount->scan([&](Cursor& record) {
    const auto l = Clock::now();
    const bool found = mail->locate({{"Zip5", record.get("Zip5")}, {"Cat", "1"}});
    if (!firstDone) {
      p.firstLocate = seconds(t);
      t = Clock::now();
      firstDone = true;
    } else {
      p.locating += seconds(l);
    }
    if (found) {
      insertSeparator(*mail, "DIRECT**************", p.posting);
      ++p.inserted;
    }
  });
  zipCount->close();
  p.direct = seconds(t);

  t = Clock::now();
  auto zip3Count = catalog.openCursor(at.zip3Count, "3DGTZIP.DB");
  zip3Count->scan([&](Cursor& record) {
    if (std::get<double>(record.get("Quantity")) < 50) return;
    const auto l = Clock::now();
    const bool found = mail->locate({{"Zip3", record.get("Zip3")}, {"Cat", "2"}});
    p.locating += seconds(l);
    if (found) {
      insertSeparator(*mail, "ZIP3****************", p.posting);
      ++p.inserted;
    }
  });
  zip3Count->close();
  p.zip3 = seconds(t);

  t = Clock::now();
  if (mail->locate({{"Cat", "3"}})) {
    double unused = 0;
    insertSeparator(*mail, "RESIDUAL************", unused);
    ++p.inserted;
  }
  p.residual = seconds(t);
  t = Clock::now();
  mail->close();
  p.close = seconds(t);
  catalog.releaseLocks();
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  configureSqlite();  // as the program does
  fs::path input;
  std::int64_t records = 1'000'000;
  int runs = 3;
  std::string serverUri;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dir=", 6) == 0) input = argv[i] + 6;
    else if (std::strncmp(argv[i], "--records=", 10) == 0) records = std::atoll(argv[i] + 10);
    else if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
    else if (std::strncmp(argv[i], "--server=", 9) == 0) serverUri = argv[i] + 9;
    else {
      std::fprintf(stderr, "usage: stage7_bench [--dir=W] [--records=N] [--runs=R] [--server=URI]\n");
      return 2;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "dbhost-stage7-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  try {
    fs::create_directories(dir / "work");
    if (input.empty()) {
      input = dir / "input";
      fs::create_directories(input);
      bench::makeAddressTable(input / "MAIL.DB", records, 42);
      makeGroupTable(input / "MAIL.DB", input / "ZIPCOUNT.DB", "Zip5", 5, "1");
      makeGroupTable(input / "MAIL.DB", input / "3DGTZIP.DB", "Zip3", 3, "2");
    }
    AliasRegistry aliases(dir / "priv");
    Catalog catalog(aliases);
    std::optional<Tables> server;
    if (!serverUri.empty()) {
      aliases.add("SRV", "Standard", serverUri);
      for (const std::string& name : catalog.resolve(":SRV:MAIL.DB").store().list()) {
        catalog.remove(catalog.resolve(":SRV:" + name));
      }
      server = Tables{catalog.resolve(":SRV:MAIL.DB"), catalog.resolve(":SRV:ZIPCOUNT.DB"),
                      catalog.resolve(":SRV:3DGTZIP.DB")};
      copyTable(catalog, catalog.locationOfFile(input / "ZIPCOUNT.DB"), server->zipCount);
      copyTable(catalog, catalog.locationOfFile(input / "3DGTZIP.DB"), server->zip3Count);
    }
    std::vector<Phases> all;
    std::printf("run    sort  locate1  direct    zip3  resid   close   total  posting  locating  separators\n");
    for (int r = 0; r < runs; ++r) {
      const Phases p = runOnce(catalog, input, dir / "work", server);
      all.push_back(p);
      std::printf("%3d  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f  %d\n", r + 1, p.sort,
                  p.firstLocate, p.direct, p.zip3, p.residual, p.close, p.total(), p.posting, p.locating,
                  p.inserted);
    }
    auto med = [&](double Phases::*m) {
      std::vector<double> v;
      for (const Phases& p : all) v.push_back(p.*m);
      return median(v);
    };
    std::vector<double> totals;
    for (const Phases& p : all) totals.push_back(p.total());
    std::printf("med  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f  %6.3f\n", med(&Phases::sort),
                med(&Phases::firstLocate), med(&Phases::direct), med(&Phases::zip3), med(&Phases::residual),
                med(&Phases::close), median(totals), med(&Phases::posting), med(&Phases::locating));
  } catch (const Error& e) {
    std::fprintf(stderr, "stage7_bench: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
