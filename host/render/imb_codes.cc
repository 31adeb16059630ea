/*
 * Turns a mailing's settings, piece numbers and ZIP codes into the digit strings of Intelligent
 * Mail barcodes. imbSettings validates the settings once, and its result feeds checkSerialRoom and
 * imbTrackingCode. The latter does no range check of its own, so it relies on checkSerialRoom
 * having passed for the piece count. imbRoutingCode needs no settings.
 */
#include "render/imb_codes.h"

#include <algorithm>
#include <charconv>

#include "dbhost/error.h"

namespace dbhost::render {

namespace {

// False for empty text, which all_of alone would accept.
bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace

// Gives nullopt when the mailer ID is absent or blank and no other setting checked here is filled
// in; a bad value throws through `fail`. Blank counts as unset throughout, so the optional
// settings then keep the defaults of ImbSettings.
std::optional<ImbSettings> imbSettings(const std::map<std::string, std::string>& settings,
                                       const std::string& operation) {
  auto value = [&](const char* key) -> std::optional<std::string> {
    const auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    return trimmed(it->second);
  };
  auto fail = [&](const std::string& why) { throw Error(operation + ": " + why); };
  const std::optional<std::string> mailer = value("imb_mailer_id");
  if (!mailer || mailer->empty()) {
    for (const char* key : {"imb_service_type", "imb_barcode_id", "imb_serial_start"})
      if (const auto other = value(key); other && !other->empty())
        fail(std::string(key) + " is set but imb_mailer_id is not: the barcodes need the mailer ID too");
    return std::nullopt;
  }
  ImbSettings imb;
  if ((mailer->size() != 6 && mailer->size() != 9) || !allDigits(*mailer))
    fail("imb_mailer_id must be 6 or 9 digits (the Mailer ID the postal service gave you), not \"" + *mailer + "\"");
  imb.mailerId = *mailer;
  const std::optional<std::string> service = value("imb_service_type");
  if (!service || service->empty())
    fail("imb_service_type is needed with imb_mailer_id: the 3-digit Service Type ID the mailing qualifies for");
  if (service->size() != 3 || !allDigits(*service))
    fail("imb_service_type must be 3 digits (a Service Type ID), not \"" + *service + "\"");
  imb.serviceType = *service;
  if (const auto id = value("imb_barcode_id"); id && !id->empty()) {
    // Testing only the upper bound is enough because allDigits has already passed: "04" is taken,
    // "05" refused.
    if (id->size() != 2 || !allDigits(*id) || (*id)[1] > '4')
      fail("imb_barcode_id must be 2 digits, the second 0 to 4, not \"" + *id + "\"");
    imb.barcodeId = *id;
  }
  if (const auto start = value("imb_serial_start"); start && !start->empty()) {
    long long n = -1;
    const auto [end, error] = std::from_chars(start->data(), start->data() + start->size(), n);
    // from_chars stops at the first non-digit, so the end test refuses "12a"; it also reads a
    // minus sign, so allDigits refuses "-5". serialMax() goes by the mailer ID's length, so
    // mailerId must be set before this.
    if (error != std::errc() || end != start->data() + start->size() || !allDigits(*start) || n > imb.serialMax())
      fail("imb_serial_start must be a whole number from 0 to " + std::to_string(imb.serialMax()) + " (" +
           std::to_string(imb.serialDigits()) + " digits with a " + std::to_string(imb.mailerId.size()) +
           "-digit mailer ID), not \"" + *start + "\"");
    imb.serialStart = n;
  }
  return imb;
}

void checkSerialRoom(const ImbSettings& imb, long long pieces, const std::string& operation) {
  if (pieces <= 0) return;
  // The first piece takes serialStart itself, hence the minus one: 5 pieces from 10 end at 14.
  const long long last = imb.serialStart + pieces - 1;
  if (last <= imb.serialMax()) return;
  throw Error(operation + ": the " + std::to_string(pieces) + " pieces need serial numbers " +
              std::to_string(imb.serialStart) + " to " + std::to_string(last) + ", but a " +
              std::to_string(imb.mailerId.size()) + "-digit mailer ID leaves " + std::to_string(imb.serialDigits()) +
              " digits, up to " + std::to_string(imb.serialMax()) +
              ": give a lower imb_serial_start or split the mailing");
}

std::string imbTrackingCode(const ImbSettings& imb, long long k) {
  const auto digits = static_cast<std::size_t>(imb.serialDigits());
  // `k` counts pieces from 0. With serialStart 100, k 2 and nine digits, the serial is
  // "000000102".
  std::string serial = std::to_string(imb.serialStart + k);
  if (serial.size() < digits) serial.insert(0, digits - serial.size(), '0');
  return imb.barcodeId + imb.serviceType + imb.mailerId + serial;
}

std::optional<std::string> imbRoutingCode(std::string_view zip) {
  const std::string text = trimmed(zip);
  if (text.size() == 5 && allDigits(text)) return text;
  if (text.size() == 9 && allDigits(text)) return text;
  // The length test comes first so that text[5] and both substr calls stay in range; "12345-6789"
  // becomes "123456789".
  if (text.size() == 10 && text[5] == '-' && allDigits(std::string_view(text).substr(0, 5)) &&
      allDigits(std::string_view(text).substr(6)))
    return text.substr(0, 5) + text.substr(6);
  return std::nullopt;
}

}  // namespace dbhost::render
