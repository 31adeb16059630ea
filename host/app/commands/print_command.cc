// dbhost print NAME: renders a report definition from its tables.
#include <filesystem>

#include "app/command.h"
#include "dbhost/error.h"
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
    sub.add_option("--dpi", dpi_, "Resolution of PNG pages (default 96)");
    declareSettings(sub, settings_);
  }

  int execute(CommandContext& context) override {
    std::map<std::string, std::string> settings = parseSettings(settings_);
    render::PrintRequest request;
    request.definition = context.objectPath().find(name_, ".toml", "report");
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
    const auto workdir = settings.find("workdir");
    const std::string dir = workdir == settings.end() ? "" : workdir->second;
    Session& session = context.session(std::move(settings));
    if (!dir.empty()) {
      // The mailing of that directory, for this command only: the aliases
      // kept for later commands are left as they are.
      std::error_code ec;
      if (!std::filesystem::is_directory(dir, ec))
        throw Error("print " + name_ + ": --set workdir=" + dir + ": there is no such directory");
      session.aliases().addForCommand("WORK", "Standard", dir);
    }
    // A label report reads its sheet, start and outlines, and its barcodes'
    // settings, from the settings (--set or the private directory's settings.toml).
    for (const char* key : {"label_template", "label_start", "label_outlines", "imb_mailer_id", "imb_service_type",
                            "imb_barcode_id", "imb_serial_start"})
      if (std::string value = session.setting(key, ""); !value.empty()) request.settings[key] = value;
    const auto result = render::printReport(session.catalog(), request, session.regional(), context.out());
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
