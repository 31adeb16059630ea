#include "app/script_runner.h"

#include <dlfcn.h>

#include <exception>
#include <memory>

#include "dbhost/error.h"

namespace dbhost::app {

namespace {

struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};

}  // namespace

void runScript(const std::filesystem::path& file, Host& host) {
  std::unique_ptr<void, LibraryCloser> library(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) throw Error("cannot load script " + file.string() + ": " + dlerror());
  using Entry = void (*)(Event&);
  auto entry = reinterpret_cast<Entry>(dlsym(library.get(), "run"));
  if (!entry) throw Error(file.string() + " is not a dbhost script: it has no run entry; build it as a dbhost script");
  Event eventInfo(host);
  try {
    entry(eventInfo);
  } catch (const std::exception& e) {
    // An exception the script made itself lives in its library, which is
    // closed on the way out: the caller gets a copy made here.
    throw Error(e.what());
  }
}

}  // namespace dbhost::app
