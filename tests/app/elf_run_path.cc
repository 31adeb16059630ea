/*
 * Loads a whole ELF file into memory and follows it from the file header to the program headers,
 * then to the dynamic entries and their string table. Each structure is copied out by one
 * bounds-checked reader, and the table's virtual address is turned into a file offset through the
 * loadable segments.
 */
#include "elf_run_path.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace dbhost::app_tests {

namespace {

template <typename T>
bool readAt(const std::string& bytes, std::size_t offset, T& out) {
  // Testing the offset first keeps the subtraction from wrapping: at offset 60 of 64 bytes, 4
  // remain and an 8-byte read is refused.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> elfRunPaths(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  std::vector<Elf64_Phdr> segments;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!readAt(bytes, header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize, segment)) return std::nullopt;
    segments.push_back(segment);
  }
  // The file offset of a virtual address, through the loadable segments.
  auto offsetOf = [&](Elf64_Addr address) -> std::optional<std::size_t> {
    // With p_vaddr 0x2000 and p_offset 0x1000, address 0x2010 lies at file offset 0x1010.
    for (const auto& s : segments)
      if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
        return address - s.p_vaddr + s.p_offset;
    return std::nullopt;
  };
  std::vector<std::string> entries;
  for (const auto& s : segments) {
    if (s.p_type != PT_DYNAMIC) continue;
    std::optional<std::size_t> strings;
    // Paths are kept as string table offsets until the loop ends, because DT_STRTAB may come after
    // them.
    std::vector<Elf64_Xword> paths;
    for (std::size_t at = s.p_offset; at + sizeof(Elf64_Dyn) <= s.p_offset + s.p_filesz; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      if (!readAt(bytes, at, entry) || entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_STRTAB) strings = offsetOf(entry.d_un.d_ptr);
      if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH) paths.push_back(entry.d_un.d_val);
    }
    if (!paths.empty() && !strings) return std::nullopt;
    for (Elf64_Xword path : paths) {
      const std::size_t begin = *strings + path;
      if (begin >= bytes.size()) return std::nullopt;
      const std::string text(bytes.c_str() + begin);
      std::size_t from = 0;
      // "/a::/b" gives "/a", "" and "/b"; an empty text still gives one empty entry.
      for (;;) {
        const std::size_t colon = text.find(':', from);
        entries.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
      }
    }
  }
  // An ELF file without run paths gives an empty list, which callers can tell from nullopt.
  return entries;
}

}  // namespace dbhost::app_tests
