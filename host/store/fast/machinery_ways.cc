// The folder ways of the machinery (see machinery_ways.h).
#include "store/fast/machinery_ways.h"

#include "store/fast/locate_maps.h"
#include "store/fast/log_checkpointer.h"
#include "store/fast/table_sort.h"

namespace dbhost::store {

namespace {

// A cursor's log folded in on a thread of its own, while it posts.
class CheckpointFolder final : public LogFolder {
 public:
  explicit CheckpointFolder(const std::filesystem::path& file) : checkpointer_(file) {}
  void committed() override { checkpointer_.committed(); }

 private:
  LogCheckpointer checkpointer_;
};

}  // namespace

void MachineryWays::sort(const std::filesystem::path& file, const Schema& schema,
                         const std::vector<std::string>& fields, file::FileSystem& files) {
  sortTable(file, schema, fields, {}, &disposal_, files);
}

TableCursor::Aids MachineryWays::cursorAids(bool searchWithMaps) {
  TableCursor::Aids aids;
  if (searchWithMaps) aids.search = std::make_unique<LocateMaps>();
  aids.foldLog = [](const std::filesystem::path& file) -> std::unique_ptr<LogFolder> {
    return std::make_unique<CheckpointFolder>(file);
  };
  return aids;
}

std::unique_ptr<FolderWays> machineryWays() { return std::make_unique<MachineryWays>(); }

}  // namespace dbhost::store
