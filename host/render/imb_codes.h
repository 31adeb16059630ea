// The codes of a mailing's Intelligent Mail barcodes: the settings that make
// the tracking codes, and the routing code of a piece's ZIP.
//
// Tracking code (20 digits) = barcode ID (2), service type ID (3), mailer ID
// (6 or 9), serial number (9 with a 6-digit mailer ID, 6 with a 9-digit
// one), zero-padded. The k-th piece of a mailing (k = 0, 1, ...) has serial
// serialStart + k. Routing code = the ZIP's digits: 5, or 9 for a ZIP+4.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dbhost::render {

struct ImbSettings {
  std::string mailerId;          // imb_mailer_id: 6 or 9 digits
  std::string serviceType;       // imb_service_type: 3 digits
  std::string barcodeId = "00";  // imb_barcode_id: 2 digits, the second 0 to 4
  long long serialStart = 1;     // imb_serial_start

  // The digits the serial number takes: 9 or 6.
  int serialDigits() const { return mailerId.size() == 6 ? 9 : 6; }
  // The largest serial number those digits hold (999999999 or 999999).
  long long serialMax() const { return serialDigits() == 9 ? 999999999LL : 999999LL; }
};

// The setting keys, for the commands that pass them on.
inline constexpr const char* kImbSettingKeys[] = {"imb_mailer_id", "imb_service_type", "imb_barcode_id",
                                                  "imb_serial_start"};

// The barcode settings of `settings` (--set values or settings.toml), or
// nothing when imb_mailer_id is absent or blank (no barcodes, and then the
// other imb_ settings must be absent too). Throws dbhost::Error, prefixed
// with `operation` ("print MAILLABL"), for a malformed value: a mailer ID
// not of 6 or 9 digits, a service type not of 3, a barcode ID not of 2 with
// the second 0 to 4, a serial start that is not a whole number from 0 to
// the largest serial the mailer ID leaves room for, a mailer ID without a
// service type, or another imb_ setting without a mailer ID.
std::optional<ImbSettings> imbSettings(const std::map<std::string, std::string>& settings,
                                       const std::string& operation);

// Throws dbhost::Error, prefixed with `operation`, when `pieces` pieces need
// serials past serialMax(), naming the first and last serials needed and
// the largest there is.
void checkSerialRoom(const ImbSettings& imb, long long pieces, const std::string& operation);

// The 20-digit tracking code of piece `k` (0-based, in label order).
// REQUIRES: serialStart + k <= serialMax().
std::string imbTrackingCode(const ImbSettings& imb, long long k);

// The routing code of the ZIP `zip` (spaces around it ignored): its 5 digits,
// or its 9 for a ZIP+4 written "NNNNN-NNNN" or "NNNNNNNNN"; nothing when the
// ZIP is blank or of any other form (no usable ZIP: no barcode).
std::optional<std::string> imbRoutingCode(std::string_view zip);

}  // namespace dbhost::render
