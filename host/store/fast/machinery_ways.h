// The folder ways of the machinery: the external sort and page writer, the
// cursor's locate maps and log checkpointer, and the background disposal of
// replaced files (see folder_ways.h for the contract).
#pragma once

#include "store/fast/file_disposal.h"
#include "store/folder/folder_ways.h"

namespace dbhost::store {

class MachineryWays final : public FolderWays {
 public:
  ReplacedFiles& replacedFiles() override { return disposal_; }
  void sort(const std::filesystem::path& file, const Schema& schema, const std::vector<std::string>& fields,
            file::FileSystem& files) override;
  TableCursor::Aids cursorAids(bool searchWithMaps) override;

 private:
  FileDisposal disposal_;
};

}  // namespace dbhost::store
