// A staged file's disk writes started while it is still being filled, so
// that its final flush finds little left to write. It only moves writes
// earlier: durability still comes from the flush, which also reports any
// write error. A file whose flushes are put off to the end of a run starts
// none: a file replaced before then is never written at all. The store's
// plain code declares this; the machinery implements it
// (fast/background_writeback.h).
#pragma once

#include <filesystem>
#include <memory>

namespace dbhost::store {

class EarlyWriteback {
 public:
  virtual ~EarlyWriteback() = default;
  // Stops the writes and waits for what is under way. Idempotent. Never throws.
  virtual void stop() noexcept = 0;
};

// Starts writing `file` out as it grows (defined by the machinery, in
// fast/background_writeback.cc). A file that cannot be opened is left alone.
// Throws std::system_error when no thread can be started.
std::unique_ptr<EarlyWriteback> startEarlyWriteback(std::filesystem::path file);

}  // namespace dbhost::store
