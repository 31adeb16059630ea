// The writer of post_kill_test.sh: posts records through a table cursor
// until it is killed, and says on standard output which posts it knows to
// be durable.
//
//   post_driver init PRIV PLACE K  makes POSTS.DB with K records and OTHER.DB
//                              with one, closed (the earlier state), in PLACE:
//                              a folder or a server's address (an alias of
//                              this command's only, PRIV its private folder)
//   post_driver post PRIV PLACE N  appends records K+1 .. K+N to POSTS.DB through
//                              one cursor; after every 500th post it opens a
//                              cursor on OTHER.DB, which commits the open
//                              group, then prints "durable I" (I: the last
//                              record posted); it never closes POSTS.DB's cursor
//                              before the last post
//
// Record I holds Num = I and Text = textOf(I), so a record that is not
// whole is seen.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dbhost/error.h"
#include "store/alias_registry.h"
#include "store/catalog.h"

namespace {

namespace fs = std::filesystem;

std::string textOf(long long i) { return "r" + std::to_string(i) + "-" + std::string(static_cast<std::size_t>(i % 50), 'x'); }

// Appends record `i` at the end. REQUIRES: the cursor is past the last
// record; it is so again afterwards.
void append(dbhost::Cursor& cursor, long long i) {
  cursor.edit();
  cursor.insertBeforeRecord();
  cursor.set("Num", static_cast<std::int64_t>(i));
  cursor.set("Text", textOf(i));
  cursor.endEdit();
  cursor.next();  // the new record was the current one
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: post_driver init|post PRIV PLACE COUNT\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string place = argv[3];
  const long long count = std::atoll(argv[4]);
  try {
    dbhost::store::AliasRegistry aliases(fs::absolute(argv[2]));
    aliases.addForCommand("POSTS", "Standard", place.starts_with("postgresql:") ? fs::path(place) : fs::absolute(place));
    dbhost::store::Catalog catalog(aliases);
    const auto postsTable = catalog.resolve(":POSTS:POSTS.DB");
    const auto otherTable = catalog.resolve(":POSTS:OTHER.DB");
    const dbhost::Schema schema = {{"Num", dbhost::FieldType{dbhost::TypeKind::Integer, 0}}, {"Text", dbhost::FieldType::alpha(80)}};
    if (mode == "init") {
      catalog.create(postsTable, schema);
      catalog.create(otherTable, schema);
      auto posts = catalog.openCursor(postsTable, "POSTS.DB");
      for (long long i = 1; i <= count; ++i) append(*posts, i);
      posts->close();
      auto other = catalog.openCursor(otherTable, "OTHER.DB");
      append(*other, 1);
      other->close();
      return 0;
    }
    if (mode != "post") throw dbhost::Error("unknown mode " + mode);
    auto posts = catalog.openCursor(postsTable, "POSTS.DB");
    const long long earlier = posts->recordCount();
    while (!posts->eof()) posts->next();
    for (long long i = earlier + 1; i <= earlier + count; ++i) {
      append(*posts, i);
      if (i % 500 == 0) {
        catalog.openCursor(otherTable, "OTHER.DB")->close();
        std::printf("durable %lld\n", i);
        std::fflush(stdout);
      }
    }
    posts->close();
    std::printf("closed %lld\n", earlier + count);
    return 0;
  } catch (const dbhost::Error& e) {
    std::fprintf(stderr, "post_driver: %s\n", e.what());
    return 1;
  }
}
