// The mailing of the query benchmarks: the query texts as the presort
// writes them, in its order, and the ZIPs of its addressees.
#pragma once

#include <cstdio>
#include <random>
#include <string>

namespace dbhost::bench {

// Supplies the fixed inputs of the query benchmarks. The texts form a chain through tables: the
// insert fills MAIL.DB, its counts by Zip5 lead to the list of dense codes, the marking queries
// set Cat to 1, 2 and 3 in turn, and the counts by Cat go into CATEGORY.DB for postage and totals.
// The second and third markings take only records whose Cat is still blank, so the order decides
// the result. MailingZips makes the ZIPs that the counts rest on.
inline const std::string kInsert =
    "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n NAMES.DB | Name  | Address | City  | State | Zip   |\n          | _EG01 | _EG02   | _EG03 | _EG04 | _EG05 |\n\n MAIL.DB | Name  | Address | City  | State | Zip   | Zip5  | Zip3  |\n Insert  | _EG01 | _EG02   | _EG03 | _EG04 | _EG05 | _EG05 | _EG05 |\n\n\nEndQuery";
inline const std::string kZip5Count =
    "Query\n\nANSWER: :WORK:ZC1.DB\n\n MAIL.DB | Zip5                             |\n         | Check calc count all as Quantity |\n\n\nEndQuery";
// The condition keeps codes with ten or more pieces: 10 passes, 9 does not.
inline const std::string kDirect =
    "Query\n\nANSWER: :WORK:ZipCount.DB\n\n ZC1.DB | Zip5   | Quantity |\n        | Check  | Check >9 |\n\n\nEndQuery";
inline const std::string kCat1 =
    "Query\n\nANSWER: :WORK:CAT1.DB\n\n MAIL.DB | Zip       | Zip5      | Cat        |\n         |           | _zip      | changeto 1 |\n\n ZIPCOUNT.DB | Zip5 |\n             | _zip |\n\n\nEndQuery";
// Runs between kCat1 and kCat2, since it counts only pieces with a blank Cat: 60 pieces of one
// Zip3, 15 of them already in Cat 1, count as 45 and miss kCat2's >49.
inline const std::string kZip3Count =
    "Query\n\nANSWER: :WORK:3DGTZIP.DB\n\n MAIL.DB | Zip3                             | Cat   |\n         | Check calc count all as Quantity | blank |\n\n\nEndQuery";
inline const std::string kCat2 =
    "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n 3DGTZIP.DB | Zip3 | Quantity |\n            | _zip | >49      |\n\n MAIL.DB | Zip3 | Cat               |\n         | _zip | blank, changeto 2 |\n\n\nEndQuery";
inline const std::string kCat3 =
    "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n MAIL.DB | Cat               |\n         | blank, changeto 3 |\n\n\nEndQuery";
inline const std::string kCatCount =
    "Query\n\nANSWER: :WORK:cat.DB\n\n MAIL.DB | Cat                              |\n         | Check calc count all as Quantity |\n\n\nEndQuery";
inline const std::string kCatInsert =
    "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n CATEGORY.DB | Cat  | Quantity |\n      Insert | _cat | _count   |\n\n CAT.DB | Cat  | Quantity |\n        | _cat | _count   |\n\n\nEndQuery";
inline const std::string kFirstClass =
    "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n CATEGORY.DB | Cat | Quantity | Postage            |\n             | <3  | _c       | changeto _c * 0.290 |\n\n\nEndQuery";
inline const std::string kNormal =
    "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n CATEGORY.DB | Cat | Quantity | Postage           |\n             | >2  | _c       | changeto _c * 0.372 |\n\n\nEndQuery";
inline const std::string kTotals =
    "Query\n\nANSWER: :WORK:SUMPOSTG.DB\n\n CATEGORY.DB | Quantity                 | Postage                  |\n             | calc sum as PiecesToMail | calc sum as TotalPostage |\n\n\nEndQuery";
inline const std::string kCat2List =
    "Query\n\nANSWER: :WORK:CAT2.DB\n\n MAIL.DB | Zip3   | Cat                                 |\n         | Check  | Check 2, calc count all as Quantity |\n\n\nEndQuery";
inline const std::string kCat3List =
    "Query\n\nANSWER: :WORK:CAT3.DB\n\n MAIL.DB | Zip3   | Cat                                 |\n         | Check  | Check 3, calc count all as Quantity |\n\n\nEndQuery";

// The ZIPs of a mailing, the same series on every run: they cluster as a
// mailing's do (a few thousand five-digit codes carry most pieces), a fifth
// of them ZIP+4.
class MailingZips {
 public:
  std::string next() {
    char zip[16];
    // Seven draws in ten fold the suffix to 0-9: 47 becomes 7, so prefix 123 gives 12307. Counting
    // unfolded draws that land there too, about 73% of pieces share 900 * 10 = 9000 codes, some 81
    // each in a million.
    const int p = prefix_(rng_), s = pick_(rng_) < 70 ? suffix_(rng_) % 10 : suffix_(rng_);
    if (pick_(rng_) < 20) {
      std::snprintf(zip, sizeof zip, "%03d%02d-%04d", p, s, plus4_(rng_));
    } else {
      std::snprintf(zip, sizeof zip, "%03d%02d", p, s);
    }
    return zip;
  }

 private:
  // Each new object starts again from this seed, so benchmarks that make their own get the same
  // ZIPs.
  std::mt19937 rng_{42};
  std::uniform_int_distribution<int> prefix_{100, 999}, suffix_{0, 99}, plus4_{0, 9999}, pick_{0, 99};
};

}  // namespace dbhost::bench
