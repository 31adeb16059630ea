// The tables of a mailing: where each lies, its fields and their types, and
// who makes, reads and removes it. The presort and clean-up scripts take
// the tables and fields they name from here; the tests check the tables
// they leave against this list.
//
//   table         dir   made by                 removed by
//   NAMES.DB      WORK  the user (input)        never
//   RATE.DB       WORK  the user (input)        never
//   MAIL.DB       WORK  presort stage 1         next presort, clean-up
//   BADZIP.DB     WORK  presort stage 1         presort stage 7 (temporary)
//   NOZIP.DB      WORK  presort stage 1         next presort, clean-up
//   ZC1.DB        WORK  presort stage 2         presort stage 7 (temporary)
//   ZIPCOUNT.DB   WORK  presort stage 2         clean-up
//   CAT1.DB       WORK  presort stage 3 query   presort stage 7 (temporary)
//   3DGTZIP.DB    WORK  presort stage 4         clean-up
//   CAT.DB        WORK  presort stage 6         presort stage 7 (temporary)
//   CATEGORY.DB   WORK  presort stage 6         clean-up
//   SUMPOSTG.DB   WORK  presort stage 6         clean-up
//   CAT2.DB       WORK  presort stage 6         clean-up
//   CAT3.DB       WORK  presort stage 6         clean-up
//   ANSWER.DB     PRIV  the query service       never
//   CHANGED.DB    PRIV  the query service       clean-up
//   INSERTED.DB   PRIV  the query service       clean-up
//
// BADZIP.DB (the Zip texts that are no ZIP code, blank aside) and NOZIP.DB
// (the addresses of the pieces without a usable ZIP) are made only when a
// piece has such a Zip. A presort that fails its input checks writes none
// of these tables; one that is killed may leave its temporary tables, which
// the next presort rewrites and the clean-up removes.
#pragma once

#include <array>
#include <string_view>

namespace mailing {

struct FieldDef {
  std::string_view name;
  std::string_view type;  // host notation
};

struct TableDef {
  std::string_view name;
  std::array<FieldDef, 3> fields;  // unused entries have an empty name
};

// The fields NAMES.DB must have (Name, Address and Zip alpha). Further
// fields may stand anywhere, but none named as one of kMailExtraFields.
inline constexpr std::array<std::string_view, 5> kAddressFields = {"Name", "Address", "City", "State", "Zip"};

// RATE.DB: the rates are read from its first record.
inline constexpr TableDef kRate = {"RATE.DB", {{{"FirstClassPresort", "N"}, {"NormalRate", "N"}, {}}}};

// MAIL.DB: every field of NAMES.DB in its order, with its values (Name and
// Address made 20 characters wide where NAMES.DB's are narrower, so that
// the separator texts fit), then these four.
inline constexpr std::array<FieldDef, 4> kMailExtraFields = {
    {{"Zip5", "A5"}, {"Zip3", "A3"}, {"Cat", "A1"}, {"Printed", "A1"}}};

// The result tables besides MAIL.DB.
inline constexpr std::array<TableDef, 6> kResultTables = {{
    {"ZIPCOUNT.DB", {{{"Zip5", "A5"}, {"Quantity", "N"}, {}}}},
    {"3DGTZIP.DB", {{{"Zip3", "A3"}, {"Quantity", "N"}, {}}}},
    {"CATEGORY.DB", {{{"Cat", "A1"}, {"Quantity", "N"}, {"Postage", "$"}}}},
    {"SUMPOSTG.DB", {{{"PiecesToMail", "N"}, {"TotalPostage", "$"}, {}}}},
    {"CAT2.DB", {{{"Zip3", "A3"}, {"Cat", "A1"}, {"Quantity", "N"}}}},
    {"CAT3.DB", {{{"Zip3", "A3"}, {"Cat", "A1"}, {"Quantity", "N"}}}},
}};

// Temporary tables that a presort run removes itself.
inline constexpr std::array<std::string_view, 4> kTemporaryTables = {"BADZIP.DB", "ZC1.DB", "CAT1.DB", "CAT.DB"};

// What the clean-up removes, in its order: the results, the query service's
// by-products and the temporary tables of a run that was stopped.
inline constexpr std::array<std::string_view, 14> kCleanedTables = {
    ":WORK:MAIL.DB",    ":WORK:3DGTZIP.DB", ":WORK:CATEGORY.DB", ":WORK:ZIPCOUNT.DB", ":WORK:SUMPOSTG.DB",
    ":WORK:CAT2.DB",    ":WORK:CAT3.DB",    ":PRIV:CHANGED.DB",  ":PRIV:INSERTED.DB", ":WORK:NOZIP.DB",
    ":WORK:BADZIP.DB",  ":WORK:ZC1.DB",     ":WORK:CAT1.DB",     ":WORK:CAT.DB"};

// The separator records' texts (20 characters each).
inline constexpr std::string_view kSeparatorName = "********************";
inline constexpr std::string_view kDirectSeparator = "DIRECT**************";
inline constexpr std::string_view kZip3Separator = "ZIP3****************";
inline constexpr std::string_view kResidualSeparator = "RESIDUAL************";

}  // namespace mailing
