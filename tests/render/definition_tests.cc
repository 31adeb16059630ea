// Loading report definitions: MAILSUMM as it ships, and faults named with
// their place.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dbhost/error.h"
#include "render/report_definition.h"

namespace dbhost::render {
namespace {

std::string mailsummText() {
  std::ifstream in(DBHOST_SOURCE_DIR "/report/MAILSUMM.toml");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReportDefinition, MailsummHoldsTheWholeReport) {
  const ReportDefinition def = loadReportDefinition(DBHOST_SOURCE_DIR "/report/MAILSUMM.toml");
  EXPECT_EQ(def.name, "MAILSUMM");
  ASSERT_EQ(def.tables.size(), 6u);
  const char* order[] = {"ZIPCOUNT.DB", "3DGTZIP.DB", "SUMPOSTG.DB", "CATEGORY.DB", "CAT2.DB", "CAT3.DB"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(def.tables[i].name, order[i]);
  EXPECT_EQ(def.table("cat2")->field("quantity")->position, 3);
  EXPECT_EQ(def.table("SUMPOSTG.DB")->field("TotalPostage")->type.kind, TypeKind::Money);
  EXPECT_DOUBLE_EQ(def.page.width, 8.5);
  EXPECT_DOUBLE_EQ(def.page.marginLeft, 0.5);
  const double heights[] = {0.15, 1.06, 1.29, 0.42, 0.15};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(def.bands[i].height, heights[i]);
  EXPECT_EQ(def.formats.at("Windows $"), "W.$,E$WNWDWLWPW,S+W-W");
  EXPECT_EQ(def.fonts.at("2").family, "Arial");
  EXPECT_TRUE(def.fonts.at("4").bold);
  EXPECT_FALSE(def.fonts.at("3").bold);
  // the calculated totals and the Direct total
  std::map<std::string, std::string> totals;
  for (const ObjectDef& o : def.band(BandKind::Record).objects)
    if (o.kind == ObjectKind::Field) totals[o.name] = o.value.expression.text;
  EXPECT_EQ(totals.at("Quantity2"), "Sum([CAT2.Quantity])");
  EXPECT_EQ(totals.at("Quantity1"), "Sum([CAT3.Quantity])");
  EXPECT_EQ(totals.at("Quantity"), "Sum([ZIPCOUNT.Quantity])");
  EXPECT_EQ(def.band(BandKind::PageHeader).objects.at(0).text, "First Class Presort\nMailing Information");
}

struct Fault;
void PrintTo(const Fault& f, std::ostream* out);

struct Fault {
  const char* what;
  std::string from, to;        // a change to MAILSUMM.toml
  std::vector<std::string> message;  // parts the error must name
};

void PrintTo(const Fault& f, std::ostream* out) { *out << f.what; }

class DefinitionFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(DefinitionFaults, AreNamedWithTheirPlace) {
  const Fault& f = GetParam();
  std::string text = mailsummText();
  const std::size_t at = text.find(f.from);
  ASSERT_NE(at, std::string::npos) << f.from;
  text.replace(at, f.from.size(), f.to);
  try {
    parseReportDefinition(text, "MAILSUMM.toml");
    FAIL() << "no error for " << f.what;
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("MAILSUMM.toml"), std::string::npos) << message;
    for (const std::string& part : f.message) EXPECT_NE(message.find(part), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefinitionFaults,
    ::testing::Values(
        Fault{"unknown kind", "kind = \"TableFrame\"\n  name = \"CAT2\"", "kind = \"Tabel\"\n  name = \"CAT2\"",
              {"\"CAT2\"", "unknown object kind \"Tabel\"", "line "}},
        Fault{"missing field", "  table = \"CAT3.DB\"\n", "", {"\"CAT3\"", "missing \"table\""}},
        Fault{"bad expression", "Sum([CAT2.Quantity])", "Sum([CAT2.Quantity]", {"\"Quantity2\"", "column 20", "expected ')'"}},
        Fault{"unknown function", "Sum([CAT3.Quantity])", "Avg([CAT3.Quantity])", {"\"Quantity1\"", "unknown function \"Avg\""}},
        Fault{"field not shown", "Sum([CAT2.Quantity])", "Sum([CAT2.Cat])", {"\"Quantity2\"", "field \"Cat\""}},
        Fault{"table not in the model", "Sum([CAT3.Quantity])", "Sum([CAT9.Quantity])", {"table \"CAT9\""}},
        Fault{"unknown display format", "format = \"KivCustom\"", "format = \"KivCustum\"", {"\"Today\"", "KivCustum"}},
        Fault{"bad display format", "KivCustom = \"DW2M4D1Y3O(%W, %M %D, %Y)\"", "KivCustom = \"DW2M4D1Y3O(%Q)\"",
              {"KivCustom", "%Q", "line 93"}},
        Fault{"unknown font", "font = \"2\"", "font = \"7\"", {"\"Title\"", "unknown font \"7\""}},
        Fault{"misspelt key", "heading_align = \"right\"", "heading_allign = \"right\"", {"heading_allign", "line "}},
        Fault{"bad alignment", "align = \"center\"\n\n  [[band.object]]\n  kind = \"Field\"",
              "align = \"middle\"\n\n  [[band.object]]\n  kind = \"Field\"", {"\"Title\"", "left, center or right"}},
        Fault{"a length as text", "left = 3.07", "left = \"3.07\"", {"\"Title\"", "\"left\" must be a number"}},
        Fault{"past the paper", "left = 5.66", "left = 6.66", {"\"CATEGORY\"", "right edge"}},
        Fault{"below its band", "top = 0.80", "top = 1.80", {"\"SUMPOSTG\"", "below its band"}},
        Fault{"missing band", "[[band]]\nkind = \"Band\"\nname = \"#Report_Footer\"\nheight = 0.15\n", "", {"five bands"}},
        Fault{"unknown band", "#Page_Footer", "#Page_Foot", {"#Page_Foot", "unknown band"}},
        Fault{"bad type", "type = \"A5\"", "type = \"Q5\"", {"ZIPCOUNT.DB", "Q5"}},
        Fault{"master not in the model", "master = \"ZIPCOUNT.DB\"", "master = \"ZIPS.DB\"", {"ZIPS.DB"}},
        Fault{"columns wider than the frame", "width = 0.91\n    heading = \"Postage\"", "width = 1.91\n    heading = \"Postage\"",
              {"\"CATEGORY\"", "wider than the frame"}},
        Fault{"two edit regions", "kind = \"Text\"\n    name = \"Quantity2Label\"\n    text = \"Total:\"",
              "kind = \"EditRegion\"\n    name = \"Quantity2Label\"",
              {"\"Quantity2\"", "exactly one EditRegion"}},
        Fault{"position past any structure", "{ name = \"Zip5\", position = 1,", "{ name = \"Zip5\", position = 4444444444444,",
              {"ZIPCOUNT.DB", "position must be a whole number"}},
        Fault{"TOML syntax", "height = 1.06", "height = = 1.06", {"line 105"}}));

}  // namespace
}  // namespace dbhost::render
