// The command line as a user meets it: listing and defining aliases,
// printing the summary of another directory's mailing for one command, a
// mistyped command, settings that the command does not read, the help, and
// a working directory that is not a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/known_settings.h"
#include "sandbox.h"

namespace dbhost::hostile {
namespace {

namespace fs = std::filesystem;

// The listing prints resolved paths, so the expected lines go through fs::canonical as well; a
// sandbox reached through a symbolic link would otherwise not match.
TEST(Cli, AliasWithoutANameListsTheAliases) {
  Sandbox box;
  const RunResult list = box.run({"alias"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("PRIV  Standard  " + fs::canonical(box.priv()).string() + "\n"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("WORK  Standard  " + fs::canonical(box.work()).string() + "\n"), std::string::npos)
      << list.out;
  // With no argument the command lists; with a name alone it must fail and ask for the directory,
  // not fall back to the listing.
  const RunResult half = box.run({"alias", "OTHER"});
  EXPECT_NE(half.exitCode, 0);
  EXPECT_NE(half.err.find("give the directory too"), std::string::npos) << half.err;
}

// MAILPREP fills {W}, then the kept WORK alias is turned to {F}, so the later print can find its
// tables only through --set workdir={W}. That order is what makes the success below mean
// something.
TEST(Cli, PrintSetWorkdirPrintsThatMailingForThisCommandOnly) {
  Sandbox box;
  box.mustRun({"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"});
  box.mustRun({"alias", "WORK", "{F}"});  // another mailing's directory, not yet presorted
  // WORK is now {F}, which has no presorted tables: the print must fail and name the command to
  // run first.
  const RunResult plain = box.run({"print", "MAILSUMM", "-o", "{F}/plain.pdf"});
  EXPECT_NE(plain.exitCode, 0);
  EXPECT_NE(plain.err.find("run `dbhost run MAILPREP` first"), std::string::npos) << plain.err;

  const RunResult set = box.run({"print", "MAILSUMM", "--set", "workdir={W}", "-o", "{F}/sum.pdf"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  // A PDF file begins with these five characters, so this shows that a PDF was written without
  // tying the test to its contents.
  EXPECT_EQ(Sandbox::read(box.files() / "sum.pdf").substr(0, 5), "%PDF-");
  // The override held for the one print; the listing must still show WORK at {F}.
  const RunResult list = box.run({"alias"});
  EXPECT_NE(list.out.find("WORK  Standard  " + fs::canonical(box.files()).string() + "\n"), std::string::npos)
      << "the kept alias changed: " << list.out;

  const RunResult missing = box.run({"print", "MAILSUMM", "--set", "workdir={F}/none", "-o", "{F}/x.pdf"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("there is no such directory"), std::string::npos) << missing.err;
}

// The one home of each setting: its key, default, help and readers, each
// reader a command the program has ("run", "print"), alone or with an object.
TEST(KnownSettings, EveryOneHasADefaultAHelpAndTheCommandsThatReadIt) {
  // Taken by reference, because the address of the entry itself is compared at the end of the
  // loop; a copy would have another address.
  for (const auto& setting : app::knownSettings()) {
    SCOPED_TRACE(setting.key);
    EXPECT_NE(std::string(setting.defaultText), "");
    EXPECT_NE(std::string(setting.help), "");
    ASSERT_FALSE(setting.readers.empty()) << "nothing reads it";
    for (const std::string reader : setting.readers) {
      // A reader without a blank is kept whole, since find gives npos; "run MAILPREP" is cut to
      // "run".
      const std::string command = reader.substr(0, reader.find(' '));
      EXPECT_TRUE(command == "run" || command == "print") << reader;
    }
    // Compares addresses, not texts: the lookup must return this very entry. Two entries with the
    // same key would fail here, as one key can lead to only one of them.
    EXPECT_EQ(app::findSetting(setting.key), &setting);
  }
  const auto* start = app::findSetting("label_start");
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(app::reads(*start, {"print", "MAILLABL", true}));
  // MYLABELS is accepted like MAILLABL when the third value is true, so label_start is not bound
  // to one object name.
  EXPECT_TRUE(app::reads(*start, {"print", "MYLABELS", true}));
  EXPECT_FALSE(app::reads(*start, {"print", "MAILSUMM", false}));
  EXPECT_FALSE(app::reads(*start, {"run", "MAILPREP", false}));
  // The object is written in lower case here: names of objects match whatever their case.
  EXPECT_TRUE(app::reads(*app::findSetting("direct_min"), {"run", "mailprep", false}));
  EXPECT_TRUE(app::reads(*app::findSetting("workdir"), {"run", "MAILWIPE", false}));
  EXPECT_TRUE(app::reads(*app::findSetting("workdir"), {"print", "MAILSUMM", false}));
}

TEST(Cli, AliasRefusesAnEmptyOrInvalidName) {
  Sandbox box;
  // In each row args[1] is the name under test, which the expected message quotes. The rows with a
  // directory would define an alias if the name were let through; the one without must not pass
  // for a bare "alias".
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"alias", "", "{W}"}, {"alias", ""}, {"alias", "a b", "{W}"}, {"alias", "W/ORK", "{W}"}}) {
    const RunResult refused = box.run(args);
    EXPECT_EQ(refused.exitCode, 1) << args[1];
    EXPECT_NE(refused.err.find("alias name \"" + args[1] + "\" must be 1 to 32 letters, digits or '_'"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "") << "listed the aliases instead: " << refused.out;
  }
  const RunResult list = box.run({"alias"});
  // A listed line starts with the alias name and two blanks, as in "WORK  Standard", so an alias
  // with an empty name would show as a line that starts with two blanks.
  EXPECT_EQ(list.out.find("\n  "), std::string::npos) << "an alias without a name: " << list.out;
}

TEST(Cli, AMistypedCommandNamesTheClosestAndIsAUsageError) {
  Sandbox box;
  const RunResult rum = box.run({"rum", "MAILPREP"});
  // Usage errors exit with 2, while a well-formed command that is refused, such as a bad alias
  // name, exits with 1.
  EXPECT_EQ(rum.exitCode, 2);
  EXPECT_NE(rum.err.find("there is no command \"rum\": did you mean run?"), std::string::npos) << rum.err;
  // The general message for a command line without a command must not appear beside the
  // suggestion.
  EXPECT_EQ(rum.err.find("A subcommand is required"), std::string::npos) << rum.err;
  // MAILPREP makes MAIL.DB, so its absence shows that the suggestion was only printed and not
  // carried out.
  EXPECT_FALSE(fs::exists(box.work() / "MAIL.DB")) << "a mistyped command ran something";
  const RunResult prnt = box.run({"prnt", "MAILSUMM"});
  EXPECT_EQ(prnt.exitCode, 2);
  EXPECT_NE(prnt.err.find("did you mean print?"), std::string::npos) << prnt.err;
  // An object named without its command.
  const RunResult object = box.run({"MAILPREP"});
  EXPECT_EQ(object.exitCode, 2);
  EXPECT_NE(object.err.find("did you mean dbhost run MAILPREP?"), std::string::npos) << object.err;
  // Nothing close: the commands are listed.
  const RunResult far = box.run({"xyzzy"});
  EXPECT_EQ(far.exitCode, 2);
  EXPECT_NE(far.err.find("there is no command \"xyzzy\". The commands are run, print, import"), std::string::npos)
      << far.err;
  // The other usage errors exit 2 as well: no command, a missing argument,
  // an unknown option.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"print"}, {"info", ":WORK:NAMES.DB", "--bogus"}}) {
    const RunResult usage = box.run(args);
    EXPECT_EQ(usage.exitCode, 2) << usage.err;
  }
  EXPECT_EQ(box.run({"--version"}).exitCode, 0);
  EXPECT_EQ(box.run({"--help"}).exitCode, 0);
}

TEST(Cli, ASettingThatTheCommandDoesNotReadIsAnError) {
  Sandbox box;
  // Taken before the refused run and compared after it: the setting has to be checked before the
  // script changes a file.
  const auto before = box.snapshot();
  const RunResult run = box.run({"run", "MAILPREP", "--set", "label_start=99", "--no-windows"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("run MAILPREP does not read the setting label_start, which is read by print of a label "
                         "report (MAILLABL)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(box.snapshot(), before) << "the refused run changed files";
  // The print below needs the presorted tables; without them it could fail for their absence and
  // not for the setting.
  box.mustRun({"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"});
  const RunResult print = box.run({"print", "MAILSUMM", "--set", "direct_min=5", "-o", "{F}/sum.pdf"});
  EXPECT_EQ(print.exitCode, 1);
  EXPECT_NE(print.err.find("print MAILSUMM does not read the setting direct_min, which is read by run MAILPREP"),
            std::string::npos)
      << print.err;
  // The refusal comes before the output file is made.
  EXPECT_FALSE(fs::exists(box.files() / "sum.pdf"));
  // MAILWIPE reads no minimum either; the labels read their settings.
  EXPECT_NE(box.run({"run", "MAILWIPE", "--set", "zip3_min=3"}).exitCode, 0);
  const RunResult labels = box.run({"print", "MAILLABL", "--set", "label_start=2", "-o", "{F}/labels.pdf"});
  EXPECT_EQ(labels.exitCode, 0) << labels.err;
  // A key nothing reads names the closest.
  const RunResult typo = box.run({"print", "MAILLABL", "--set", "label_strat=2", "-o", "-"});
  EXPECT_EQ(typo.exitCode, 1);
  EXPECT_NE(typo.err.find("there is no setting \"label_strat\" (did you mean label_start?)"), std::string::npos)
      << typo.err;
}

TEST(Cli, HelpListsTheReportsThereAndTheObjectPathOnlyWhereItMatters) {
  Sandbox box;
  const RunResult help = box.run({"--help"});
  ASSERT_EQ(help.exitCode, 0) << help.err;
  // Cuts one command's line out of the help. The leading newline and two blanks and the trailing
  // blank keep a name inside other text from matching. In "\n  run  Runs x\n" the match is at 0
  // and the next newline at 14, so 13 characters from position 1 are taken. A command that is not
  // there gives an empty string, in which the searches below find nothing and fail.
  const auto line = [](const std::string& text, const std::string& start) {
    const auto at = text.find("\n  " + start + " ");
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(line(help.out, "print").find("MAILSUMM"), std::string::npos) << help.out;
  EXPECT_NE(line(help.out, "print").find("MAILLABL"), std::string::npos) << help.out;
  EXPECT_NE(line(help.out, "run").find("MAILPREP, MAILWIPE"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("found on the object path: the --objects folders"), std::string::npos) << help.out;
  // A report in an --objects folder is listed too.
  Sandbox::write(box.files() / "MYREPORT.toml", Sandbox::read(reportDefinition()));
  const RunResult more = box.run({"--objects", "{F}", "--help"});
  EXPECT_NE(line(more.out, "print").find("MYREPORT"), std::string::npos) << more.out;
  // The help of these commands must not mention the object path, which the help of print does
  // explain.
  for (const char* command : {"export", "info", "query", "view", "alias", "import"}) {
    const RunResult sub = box.run({command, "--help"});
    EXPECT_EQ(sub.exitCode, 0) << command;
    EXPECT_EQ(sub.out.find("object path"), std::string::npos) << command << ":\n" << sub.out;
  }
  const RunResult print = box.run({"print", "--help"});
  EXPECT_NE(print.out.find("The report's object name: MAILLABL, MAILSUMM"), std::string::npos) << print.out;
  EXPECT_NE(print.out.find("object path"), std::string::npos) << print.out;
  EXPECT_NE(print.out.find("label_start"), std::string::npos) << print.out;
  // Each command's help shows the settings it reads and leaves out the other's: direct_min belongs
  // to run, label_start to print.
  EXPECT_EQ(print.out.find("direct_min"), std::string::npos) << "print does not read it:\n" << print.out;
  const RunResult run = box.run({"run", "--help"});
  EXPECT_NE(run.out.find("direct_min"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("label_start"), std::string::npos) << "run does not read it:\n" << run.out;
}

TEST(Cli, EveryCommandReadsWorkdirFromTheSettingsFileAsFromSet) {
  Sandbox box;
  box.mustRun({"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"});
  box.mustRun({"alias", "WORK", "{F}"});  // another folder, no mailing there
  // The alias points to {F} and the settings file to the presorted folder, so the print succeeds
  // only if the file is read and goes before the alias.
  Sandbox::write(box.priv() / "settings.toml", "workdir = \"" + box.work().string() + "\"\n");
  const RunResult print = box.run({"print", "MAILSUMM", "-o", "{F}/sum.pdf"});
  ASSERT_EQ(print.exitCode, 0) << print.err;
  EXPECT_EQ(Sandbox::read(box.files() / "sum.pdf").substr(0, 5), "%PDF-");
  const RunResult list = box.run({"alias"});
  EXPECT_NE(list.out.find("WORK  Standard  " + fs::canonical(box.files()).string() + "\n"), std::string::npos)
      << "the kept alias changed: " << list.out;
  // MAILWIPE cleans the folder of the setting, as print prints it.
  box.mustRun({"run", "MAILWIPE"});
  // The tables must go from the folder the file names, not from the one the alias names. NAMES.DB
  // is the user's input and has to outlive the clean-up.
  EXPECT_FALSE(fs::exists(box.work() / "MAIL.DB"));
  EXPECT_TRUE(fs::exists(box.work() / "NAMES.DB"));
  // --set wins over the file.
  Sandbox::write(box.priv() / "settings.toml", "workdir = \"" + box.files().string() + "\"\n");
  // The clean-up removed the tables, so they are made again. The file now names {F}, and both
  // commands reach the mailing through --set alone.
  box.mustRun({"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"});
  const RunResult set = box.run({"print", "MAILSUMM", "--set", "workdir={W}", "-o", "{F}/set.pdf"});
  EXPECT_EQ(set.exitCode, 0) << set.err;
}

TEST(Cli, AWorkdirThatIsNotAFolderSaysWhatItIs) {
  Sandbox box;
  Sandbox::write(box.files() / "plain", "text");
  // Asserted, since without the FIFO its path would be missing and bring a different message.
  // Opening a FIFO to read waits for a writer, so a check that opened the path instead of asking
  // for its type could hang here.
  ASSERT_EQ(::mkfifo((box.files() / "fifo").c_str(), 0644), 0);
  // The paths are spelled out, without {F}, because the same text also goes into the settings file
  // and into the expected messages.
  const std::vector<std::pair<std::string, std::string>> places = {
      {box.files().string() + "/plain", "is a file, not a folder"},
      {box.files().string() + "/fifo", "is a FIFO (a named pipe), not a folder"},
      {"/dev/null", "is a device, not a folder"}};
  for (const auto& [place, what] : places) {
    SCOPED_TRACE(place);
    const RunResult run = box.run({"run", "MAILPREP", "--set", "workdir=" + place, "--no-windows"});
    EXPECT_EQ(run.exitCode, 1);
    // The place appears twice: first as the setting was given, then as the subject of the
    // explanation.
    EXPECT_NE(run.err.find("run MAILPREP: --set workdir=" + place + ": " + place + " " + what), std::string::npos)
        << run.err;
    const RunResult print = box.run({"print", "MAILSUMM", "--set", "workdir=" + place, "-o", "{F}/x.pdf"});
    EXPECT_NE(print.err.find(place + " " + what), std::string::npos) << print.err;
    // The same place now comes from the settings file, and the message must name that file as the
    // source, not --set.
    Sandbox::write(box.priv() / "settings.toml", "workdir = \"" + place + "\"\n");
    const RunResult file = box.run({"print", "MAILSUMM", "-o", "{F}/x.pdf"});
    EXPECT_NE(file.err.find("settings file " + (box.priv() / "settings.toml").string() + ": " + place + " " + what),
              std::string::npos)
        << file.err;
    // Removed so that neither the alias command nor the next place meets a settings file that
    // names this one.
    fs::remove(box.priv() / "settings.toml");
    const RunResult alias = box.run({"alias", "OTHER", place});
    EXPECT_NE(alias.err.find(place + " " + what), std::string::npos) << alias.err;
    // The path does exist, so a message that denies it would mislead the user.
    EXPECT_EQ(alias.err.find("does not exist"), std::string::npos) << alias.err;
  }
}

}  // namespace
}  // namespace dbhost::hostile
