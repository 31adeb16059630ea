#include "app/known_settings.h"

#include <algorithm>

#include "common/ascii.h"
#include "dbhost/error.h"

namespace dbhost::app {

namespace {

constexpr std::string_view kLabelReports = "print label reports";

std::string readerText(std::string_view reader) {
  if (reader == kLabelReports) return "print of a label report (MAILLABL)";
  if (reader.find(' ') == std::string_view::npos) return "every " + std::string(reader);
  return std::string(reader);
}

}  // namespace

const std::vector<KnownSetting>& knownSettings() {
  static const std::vector<KnownSetting> settings = {
      {"workdir", "the current directory for run, the last MAILPREP's folder (alias WORK) for print",
       "the mailing's working directory or server address (postgresql://...?schema=S), alias WORK for this "
       "command (MAILPREP keeps it for later ones)",
       {"run", "print"}},
      {"direct_min", "10", "the fewest pieces of one ZIP code that make a Direct group", {"run MAILPREP"}},
      {"zip3_min", "50", "the fewest pieces of one 3-digit ZIP prefix that make a Zip 3 group", {"run MAILPREP"}},
      {"label_template", "the report's own sheet (MAILLABL's: Avery 5160)", "the label sheet of the labels, by its name", {kLabelReports.data()}},
      {"label_start", "1", "the position on the first label sheet to begin at (across, then down)",
       {kLabelReports.data()}},
      {"label_outlines", "no", "yes draws each label's outline, for a proof on plain paper", {kLabelReports.data()}},
      {"imb_mailer_id", "none: no barcodes", "the labels' Intelligent Mail barcodes: your 6- or 9-digit Mailer ID",
       {kLabelReports.data()}},
      {"imb_service_type", "none (needed with imb_mailer_id)", "the barcodes' 3-digit Service Type ID", {kLabelReports.data()}},
      {"imb_barcode_id", "00", "the barcodes' 2-digit Barcode ID, the second digit 0 to 4", {kLabelReports.data()}},
      {"imb_serial_start", "1", "the serial number of the first piece's barcode", {kLabelReports.data()}},
  };
  return settings;
}

const KnownSetting* findSetting(std::string_view key) {
  for (const auto& setting : knownSettings())
    if (key == setting.key) return &setting;
  return nullptr;
}

bool reads(const KnownSetting& setting, const SettingReader& reader) {
  for (std::string_view r : setting.readers) {
    if (r == kLabelReports) {
      if (reader.command == "print" && reader.labelReport) return true;
      continue;
    }
    const auto space = r.find(' ');
    if (r.substr(0, space) != reader.command) continue;
    if (space == std::string_view::npos || common::upperAscii(r.substr(space + 1)) == common::upperAscii(reader.object)) return true;
  }
  return false;
}

std::string readersText(const KnownSetting& setting) {
  std::string text;
  for (std::size_t i = 0; i < setting.readers.size(); ++i) {
    if (i > 0) text += i + 1 == setting.readers.size() ? " and " : ", ";
    text += readerText(setting.readers[i]);
  }
  return text;
}

std::string knownSettingsHelp(std::string_view command) {
  std::string text;
  std::size_t width = 16;  // the longest key and two blanks, at least
  for (const auto& setting : knownSettings()) width = std::max(width, std::string(setting.key).size() + 2);
  for (const auto& setting : knownSettings()) {
    const bool read = std::any_of(setting.readers.begin(), setting.readers.end(), [&](std::string_view r) {
      return r.substr(0, r.find(' ')) == command;
    });
    if (!read) continue;
    std::string key = setting.key;
    key.resize(width, ' ');
    text += "  " + key + setting.help + "\n" + std::string(width + 2, ' ') + "default: " + setting.defaultText +
            "; read by " + readersText(setting) + "\n";
  }
  return text;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::string x = common::upperAscii(a), y = common::upperAscii(b);
  // Optimal string alignment: three rows suffice.
  std::vector<std::size_t> before(y.size() + 1), previous(y.size() + 1), current(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    before.swap(previous);
    previous.swap(current);
  }
  return previous[y.size()];
}

void checkSetting(std::string_view key, std::string_view value, std::string_view where) {
  if (findSetting(key) == nullptr) {
    std::string names;
    const KnownSetting* closest = nullptr;
    for (const auto& setting : knownSettings()) {
      names += (names.empty() ? "" : ", ") + std::string(setting.key);
      if (closest == nullptr || editDistance(key, setting.key) < editDistance(key, closest->key)) closest = &setting;
    }
    std::string guess;
    if (closest != nullptr && !key.empty() &&
        editDistance(key, closest->key) <= std::max<std::size_t>(1, key.size() / 3))
      guess = " (did you mean " + std::string(closest->key) + "?)";
    throw Error(std::string(where) + ": there is no setting \"" + std::string(key) + "\"" + guess +
                "; the settings are " + names);
  }
  if (value.find('\0') != std::string_view::npos) {
    throw Error(std::string(where) + ": setting " + std::string(key) +
                " holds a NUL character; write the value without it");
  }
}

void checkSettingFor(std::string_view key, std::string_view value, std::string_view where,
                     const SettingReader& reader) {
  checkSetting(key, value, where);
  const KnownSetting& setting = *findSetting(key);
  if (!reads(setting, reader)) {
    throw Error(std::string(where) + ": " + reader.name() + " does not read the setting " + setting.key +
                ", which is read by " + readersText(setting) + "; leave it out here");
  }
}

}  // namespace dbhost::app
