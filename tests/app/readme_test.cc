// The commands the README and the scripts give: every build bounds its
// parallelism (`-j` with no number starts every compile at once and can run
// the machine out of memory), the README's two commands stay the only
// set-up, and the README says how to install.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace dbhost::app_tests {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files that give build commands: the READMEs and the shell scripts.
std::vector<fs::path> commandFiles() {
  const fs::path root = DBHOST_SOURCE_DIR;
  std::vector<fs::path> files;
  for (const char* folder : {"scripts", "bench", "examples", "tests", ".ci", "docs"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root / folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (it->is_regular_file() && (it->path().extension() == ".sh" || it->path().extension() == ".md" || name == "run"))
        files.push_back(it->path());
    }
  }
  files.push_back(root / "README.md");
  return files;
}

TEST(Readme, EveryBuildCommandBoundsItsParallelism) {
  // "-j" or "--parallel" with nothing after it but the end of the command,
  // another option or a shell operator.
  const std::regex unbounded(R"((^|\s)(-j|--parallel)(\s*$|\s+(-|&&|\|\||;|\)|`)))");
  int builds = 0;
  for (const fs::path& file : commandFiles()) {
    std::istringstream lines(read(file));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      if (line.find("cmake --build") == std::string::npos && line.find("ctest") == std::string::npos &&
          line.find("make ") == std::string::npos)
        continue;
      ++builds;
      EXPECT_FALSE(std::regex_search(line, unbounded)) << file.string() << ":" << number << ": " << line;
    }
  }
  EXPECT_GE(builds, 3) << "the README's and the scripts' builds";
}

// The section `heading` of the README, up to the next heading of its level.
std::string section(const std::string& readme, const std::string& heading) {
  const auto start = readme.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  const auto end = readme.find("\n## ", start + heading.size() + 1);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Readme, TheTwoCommandsAreTheOnlySetUpAndBoundTheirBuild) {
  const std::string two = section(read(fs::path(DBHOST_SOURCE_DIR) / "README.md"), "## Two commands");
  ASSERT_FALSE(two.empty()) << "the README has no section \"Two commands\"";
  std::vector<std::string> commands;
  std::istringstream lines(two);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("    ", 0) == 0) commands.push_back(line.substr(4));
  ASSERT_EQ(commands.size(), 2u) << two;
  EXPECT_NE(commands[0].find("bash scripts/setup.sh && cmake -S . -B build && cmake --build build -j \""),
            std::string::npos)
      << commands[0];
  EXPECT_NE(commands[0].find("&& bash scripts/demo.sh"), std::string::npos) << commands[0];
  EXPECT_EQ(commands[1], "bash scripts/setup.sh && bash scripts/test.sh");
}

TEST(Readme, SaysHowToInstallUnderAPrefix) {
  const std::string install = section(read(fs::path(DBHOST_SOURCE_DIR) / "README.md"), "## Installing");
  ASSERT_FALSE(install.empty()) << "the README has no section \"Installing\"";
  EXPECT_NE(install.find("cmake --install rel --prefix"), std::string::npos) << install;
  EXPECT_NE(install.find("$ORIGIN"), std::string::npos) << "how the parts find each other:\n" << install;
}

}  // namespace
}  // namespace dbhost::app_tests
