/*
 * Turns the address of a server alias into its schema, its role and libpq's keywords, and back
 * into an address. parse() refuses a password in the user part, takes schema and role out of the
 * query, checks their names and hands the rest to libpq, whose reading fills keywords_. display()
 * and address() build a URI again from those decoded values, so they escape each part afresh.
 */
#include "store/server/server_uri.h"

#include <libpq-fe.h>

#include <memory>

#include "dbhost/error.h"
#include "dbhost/field_type.h"
#include "store/table_format.h"

namespace dbhost::store::server {
namespace {

constexpr std::string_view kPasswordsGo =
    "passwords go in ~/.pgpass (or the file PGPASSFILE names) or in PGPASSWORD, never in the alias";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; throws on a broken one.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" at its end gives hi = -1 and throws, while "%2F"
    // gives 2 * 16 + 15 = 47, a slash.
    const int hi = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
    if (lo < 0) throw Error("the server address of the alias has a broken %-escape");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Refuses a password written in the user part ("user:secret@").
void refusePasswordInUserPart(std::string_view uri) {
  // Relies on isServerUri(): without "://", find() gives npos and the sum would wrap round to 2.
  const auto start = uri.find("://") + 3;
  const auto end = uri.find_first_of("/?", start);
  const auto authority = uri.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // Only a ':' before the last '@' counts as a password's: "ann:x@h" is refused, while in
  // "ann@h:5433" it introduces the port.
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) {
    throw Error("the server address of the alias holds a password: " + std::string(kPasswordsGo));
  }
}

// The host's own parameters of an address, taken out of its query.
struct OwnParameters {
  std::string schema, role;
  bool hasSchema = false, hasRole = false;
};

// Splits the query: the host's own parameters out, the rest kept for libpq.
std::string takeOwnParameters(std::string_view uri, OwnParameters& own) {
  const auto q = uri.find('?');
  if (q == std::string_view::npos) return std::string(uri);
  std::string rest(uri.substr(0, q));
  std::string kept;
  std::string_view query = uri.substr(q + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto param = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const auto eq = param.find('=');
    // The key is compared decoded, so "pass%77ord" counts as password. Without an '=', eq is npos
    // and the whole parameter is the key.
    const auto key = percentDecoded(param.substr(0, eq));
    if (key == "password") {
      throw Error("the server address of the alias holds a password: " + std::string(kPasswordsGo));
    }
    if (key == "schema" || key == "role") {
      bool& has = key == "schema" ? own.hasSchema : own.hasRole;
      // The flag, not the text, tells a repeat, since "schema=" leaves the text empty; parse() has
      // checkServerName() refuse that empty name.
      if (has) throw Error("the server address of the alias names its " + key + " twice");
      (key == "schema" ? own.schema : own.role) = eq == std::string_view::npos ? "" : percentDecoded(param.substr(eq + 1));
      has = true;
      continue;
    }
    if (!param.empty()) kept += (kept.empty() ? "" : "&") + std::string(param);
  }
  return kept.empty() ? rest : rest + "?" + kept;
}

// `text` with %-escapes for `special` and for '%' itself, so that it reads
// back as itself in its part of an address.
std::string percentEncoded(std::string_view text, std::string_view special) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (c != '%' && special.find(c) == std::string_view::npos) {
      out += c;
      continue;
    }
    // '&' is byte 0x26, so its halves 2 and 6 give "%26".
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

struct OptionsFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

}  // namespace

void checkServerName(std::string_view name, std::string_view what) {
  const std::string subject(what);
  if (name.empty()) throw Error(subject + " has no name");
  if (name.size() > kMostNameBytes) {
    throw Error(subject + " \"" + fitAlpha(name, kMostNameBytes) + "...\" has a name longer than the server's " +
                std::to_string(kMostNameBytes) + " bytes");
  }
  if (utf8Characters(name) < 0) throw Error(subject + " has a name that is not UTF-8 text");
  // Read as unsigned, the bytes of characters beyond ASCII are 0x80 and up and pass; as signed
  // chars they would be negative and fall below 0x20.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) throw Error(subject + " has a name with a control character");
  }
  // Built only now, when the name is known to be UTF-8 without control characters, so that the
  // messages below can repeat it whole.
  const std::string quoted = subject + " \"" + std::string(name) + "\"";
  if (name.size() >= 3 && sameName(name.substr(0, 3), "pg_")) {
    throw Error(quoted + " has a name the server keeps for itself (\"pg_...\")");
  }
  if (sameName(name, "information_schema")) throw Error(quoted + " has a name the server keeps for itself");
}

bool ServerUri::isServerUri(std::string_view path) {
  return path.starts_with("postgresql://") || path.starts_with("postgres://");
}

ServerUri ServerUri::parse(std::string_view uri) {
  refusePasswordInUserPart(uri);
  ServerUri out;
  OwnParameters own;
  const std::string forLibpq = takeOwnParameters(uri, own);
  if (!own.hasSchema) {
    throw Error("the server address of the alias names no schema: add ?schema=NAME, the schema that holds its tables");
  }
  checkServerName(own.schema, "the schema");
  out.schema_ = std::move(own.schema);
  if (own.hasRole) {
    checkServerName(own.role, "the role");
    out.role_ = std::move(own.role);
  }

  char* err = nullptr;
  std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(forLibpq.c_str(), &err));
  if (!options) {
    // libpq's text names the faulty part; no password can be in it, as
    // none got this far.
    std::string why = err ? err : "out of memory";
    // The text is already copied into why, so libpq's buffer can go; err may be null here, which
    // PQfreemem accepts.
    PQfreemem(err);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    throw Error("the server address of the alias is not one the server's library reads: " + why);
  }
  // The array ends at an entry with a null keyword. A null val marks a keyword the address does
  // not give, so keywords_ holds only what was written.
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (!o->val) continue;
    // Checked once more on libpq's own reading, so that keywords_ never takes in a password
    // however the address was split above.
    if (std::string_view(o->keyword) == "password") {
      throw Error("the server address of the alias holds a password: " + std::string(kPasswordsGo));
    }
    // The strings are copied, as the array they belong to is freed on return.
    out.keywords_.emplace_back(o->keyword, o->val);
  }
  return out;
}

std::string ServerUri::keyword(std::string_view key) const {
  for (const auto& [k, v] : keywords_) {
    if (k == key) return v;
  }
  return "";
}

// Each part is escaped where it holds what would end it (an '&' in a
// schema's name, a ':' in a user's), so that the address shown, pasted
// into a command, names the same place.
std::string ServerUri::display() const {
  const auto value = [](const std::string& text) { return percentEncoded(text, "&=#"); };
  const std::string user = keyword("user");
  const std::string host = keyword("host");
  const std::string port = keyword("port");
  std::string out = "postgresql://";
  if (!user.empty()) out += percentEncoded(user, "@:/?#") + "@";
  const bool socketFolder = host.starts_with('/');
  // A host with a ':' needs brackets, or its colons would run into the port's: "::1" with port
  // 5433 becomes "[::1]:5433".
  const bool ipv6 = host.find(':') != std::string::npos;
  if (!socketFolder) out += ipv6 ? "[" + host + "]" : percentEncoded(host, "/?#@");
  if (!socketFolder && !port.empty()) out += ":" + percentEncoded(port, "/?#");
  out += "/" + percentEncoded(keyword("dbname"), "/?#") + "?";
  if (socketFolder) out += "host=" + value(host) + "&";
  if (socketFolder && !port.empty()) out += "port=" + value(port) + "&";
  out += "schema=" + value(schema_);
  return role_.empty() ? out : out + "&role=" + value(role_);
}

std::string ServerUri::address() const {
  std::string out = display();
  for (const auto& [key, value] : keywords_) {
    // The first four are already in display()'s text and would otherwise appear twice. That text
    // has its '?' and schema, so each further parameter can start with '&'.
    if (key == "user" || key == "host" || key == "port" || key == "dbname" || key == "sslpassword") continue;
    out += "&" + key + "=" + percentEncoded(value, "&=#");
  }
  return out;
}

}  // namespace dbhost::store::server
