// dbhost print NAME: renders a report definition from its tables.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/command.h"
#include "common/ascii.h"
#include "dbhost/error.h"
#include "render/report_definition.h"
#include "render/report_printer.h"

namespace dbhost::app {

namespace {

render::OutputFormat formatNamed(const std::string& name) {
  if (name == "pdf") return render::OutputFormat::Pdf;
  if (name == "png") return render::OutputFormat::Png;
  if (name == "text" || name == "txt") return render::OutputFormat::Text;
  throw Error("print: unknown format \"" + name + "\": use pdf, png or text");
}

class PrintCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("NAME", name_, "The report's object name (MAILSUMM, MAILLABL)")->required();
    sub.add_option("-o,--output", output_,
                   "The file to write (default NAME.pdf), or a device or pipe; - writes text to standard output. "
                   "A table is never replaced");
    sub.add_option("--format", format_, "pdf, png or text (default: from the file's extension)");
    sub.add_option("--dpi", dpi_, "Resolution of PNG pages, 1 to 1200 dpi (default 96)");
    declareSettings(sub, settings_, "print");
  }

  void describeObjects(CLI::App& sub, const ObjectPath& path) override {
    std::string names;
    for (const auto& name : path.names(".toml")) names += (names.empty() ? "" : ", ") + name;
    sub.get_option("NAME")->description("The report's object name" +
                                        (names.empty() ? std::string(" (none on the object path)") : ": " + names));
  }

  int execute(CommandContext& context) override {
    render::PrintRequest request;
    request.definition = context.objectPath().find(name_, ".toml", "report");
    const std::string object = common::upperAscii(name_);
    const SettingReader reader{"print", object, render::loadReportDefinition(request.definition).isLabels()};
    std::map<std::string, std::string> settings = parseSettings(settings_, reader);
    request.output = output_.empty() ? std::filesystem::path(name_ + ".pdf") : std::filesystem::path(output_);
    request.pngDpi = dpi_;
    if (!format_.empty()) {
      request.format = formatNamed(format_);
    } else if (output_ == "-") {
      request.format = render::OutputFormat::Text;
    } else {
      std::string extension = request.output.extension().string();
      request.format = formatNamed(extension.empty() ? "pdf" : extension.substr(1));
    }
    Session& session = context.session(std::move(settings));
    // The mailing of the setting workdir (--set or settings.toml), for this
    // command only: the aliases kept for later commands are left as they are.
    defineWorkForCommand(session, reader.name());
    // The report reads the other settings this print reads (a label
    // report's sheet, start and outlines), from --set or settings.toml.
    for (const auto& setting : knownSettings()) {
      if (std::string_view(setting.key) == "workdir" || !reads(setting, reader) || !session.hasSetting(setting.key))
        continue;
      request.settings[setting.key] = session.setting(setting.key, "");
    }
    // Pages on the status line as they are written: shown on a terminal,
    // nothing in a batch run; not while text goes to that same terminal.
    if (!(output_ == "-" && isatty(STDOUT_FILENO))) {
      request.progress = [&session, name = name_](int page, int pages) {
        session.statusLine().progress("Printing " + name + ": page " + std::to_string(page) + " of " + std::to_string(pages));
      };
    }
    const auto result = render::printReport(session.catalog(), request, session.regional(), context.out());
    session.statusLine().finish();
    // Pieces left without a barcode are said even when the text goes to
    // standard output.
    std::string without;
    if (result.barcodes && result.withoutBarcode > 0)
      without = std::to_string(result.withoutBarcode) + (result.withoutBarcode == 1 ? " piece" : " pieces") +
                " without a usable ZIP had no barcode";
    if (output_ != "-") {
      context.err() << "dbhost: wrote " << result.written.string() << " (" << result.pages
                    << (result.pages == 1 ? " page" : " pages") << (without.empty() ? "" : "; " + without) << ")\n";
    } else if (!without.empty()) {
      context.err() << "dbhost: " << without << "\n";
    }
    return 0;
  }

 private:
  std::string name_;
  std::string output_;
  std::string format_;
  double dpi_ = 96;
  std::vector<std::string> settings_;
};

}  // namespace

std::unique_ptr<Command> makePrintCommand() { return std::make_unique<PrintCommand>(); }

}  // namespace dbhost::app
