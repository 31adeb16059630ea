#include "app/known_settings.h"

#include <algorithm>

#include "dbhost/error.h"

namespace dbhost::app {

const std::vector<KnownSetting>& knownSettings() {
  static const std::vector<KnownSetting> settings = {
      {"workdir",
       "the mailing's working directory, alias WORK (default: for run the current directory, for print the last "
       "run's)"},
      {"direct_min", "the fewest pieces of one ZIP code that make a Direct group (default 10)"},
      {"zip3_min", "the fewest pieces of one 3-digit ZIP prefix that make a Zip 3 group (default 50)"},
      {"label_template", "the label sheet of the labels, by its name (default \"Avery 5160\")"},
      {"label_start", "the position on the first label sheet to begin at (default 1)"},
      {"label_outlines", "yes draws each label's outline, for a proof on plain paper (default no)"},
      {"imb_mailer_id", "the labels' Intelligent Mail barcodes: your 6- or 9-digit Mailer ID (default none: no barcodes)"},
      {"imb_service_type", "the barcodes' 3-digit Service Type ID (needed with imb_mailer_id)"},
      {"imb_barcode_id", "the barcodes' 2-digit Barcode ID, the second digit 0 to 4 (default 00)"},
      {"imb_serial_start", "the serial number of the first piece's barcode (default 1)"},
  };
  return settings;
}

std::string knownSettingsHelp() {
  std::string text;
  std::size_t width = 16;  // the longest key and two blanks, at least
  for (const auto& setting : knownSettings()) width = std::max(width, std::string(setting.key).size() + 2);
  for (const auto& setting : knownSettings()) {
    std::string key = setting.key;
    key.resize(width, ' ');
    text += "  " + key + setting.help + "\n";
  }
  return text;
}

void checkSetting(std::string_view key, std::string_view value, std::string_view where) {
  bool known = false;
  std::string names;
  for (const auto& setting : knownSettings()) {
    known = known || key == setting.key;
    names += (names.empty() ? "" : ", ") + std::string(setting.key);
  }
  if (!known) {
    throw Error(std::string(where) + ": there is no setting \"" + std::string(key) + "\"; the settings are " + names);
  }
  if (value.find('\0') != std::string_view::npos) {
    throw Error(std::string(where) + ": setting " + std::string(key) +
                " holds a NUL character; write the value without it");
  }
}

}  // namespace dbhost::app
