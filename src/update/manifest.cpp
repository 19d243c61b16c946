/*
 * Parses the registry's JSON update manifest with a hand-written reader that walks the text byte
 * by byte through pos_. manifest() reads the top-level object: it keeps known string members and
 * skips the others with skip_value. string, number, value_kind and expect_word each read one
 * value. Every failure goes through fail_with, which appends the line and column from position and
 * stores the result in error_. Helpers that answer optional or bool leave their failure there, so
 * a caller only returns error_ after a nullopt or false.
 */
#include "update/manifest.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "app/utf8.h"

namespace zv::update {
namespace {

// A small strict reader for the manifest's shape, so that every fault can be named with the
// line and column where reading stopped.
class Reader {
 public:
  // text_ is a view, so the text must outlive the Reader.
  explicit Reader(std::string_view text) : text_(text) {}

  Result<UpdateManifest> manifest() {
    skip_blanks();
    if (at_end()) return fail_here("EOF while parsing a value");
    if (peek() != '{') {
      auto kind = value_kind();
      if (!kind) return error_;
      return fail("invalid type: " + *kind + ", expected struct UpdateManifest");
    }
    ++pos_;
    // Slots 0 to 2 are the required members and 3 and 4 the optional ones; an empty slot means not
    // yet seen, which also drives the duplicate check.
    std::array<std::optional<std::string>, 5> fields;  // in the order of kNames
    skip_blanks();
    if (!at_end() && peek() == '}') {
      ++pos_;
    } else {
      while (true) {
        skip_blanks();
        if (at_end()) return fail_here("EOF while parsing an object");
        if (peek() != '"') return fail_at_peek("key must be a string");
        auto key = string();
        if (!key) return error_;
        skip_blanks();
        if (at_end()) return fail_here("EOF while parsing an object");
        if (peek() != ':') return fail_at_peek("expected `:`");
        ++pos_;
        const auto field = field_index(*key);
        // Duplicates are refused only for the five known names; an unknown key may repeat since
        // its value is just skipped.
        if (field && fields[*field]) return fail("duplicate field `" + *key + "`");
        skip_blanks();
        if (field) {
          if (at_end()) return fail_here("EOF while parsing a value");
          // A known member with a non-string value is read to its end so the message can describe
          // it: "version": 5 gives "invalid type: integer `5`, expected a string".
          if (peek() != '"') {
            auto kind = value_kind();
            if (!kind) return error_;
            return fail("invalid type: " + *kind + ", expected a string");
          }
          auto value = string();
          if (!value) return error_;
          fields[*field] = std::move(*value);
        } else if (!skip_value()) {
          return error_;
        }
        skip_blanks();
        if (at_end()) return fail_here("EOF while parsing an object");
        if (peek() == ',') {
          ++pos_;
          skip_blanks();
          // {"a":"b",} is refused at the closing brace.
          if (!at_end() && peek() == '}') return fail_at_peek("trailing comma");
          continue;
        }
        if (peek() == '}') {
          ++pos_;
          break;
        }
        return fail_at_peek("expected `,` or `}`");
      }
    }
    for (std::size_t i = 0; i < 3; ++i) {
      if (!fields[i]) return fail("missing field `" + std::string(kNames[i]) + "`");
    }
    skip_blanks();
    // Only blanks may follow the object.
    if (!at_end()) return fail_at_peek("trailing characters");
    return Result<UpdateManifest>::ok({std::move(*fields[0]), std::move(*fields[1]),
                                       std::move(*fields[2]), fields[3].value_or(""),
                                       fields[4].value_or("")});
  }

 private:
  static constexpr std::array<std::string_view, 5> kNames = {"version", "filename", "sha256",
                                                             "notes", "released_at"};

  // Linear search over the five names; nullopt marks a member to be ignored.
  static std::optional<std::size_t> field_index(std::string_view key) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (kNames[i] == key) return i;
    }
    return std::nullopt;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // No bounds check here: every caller tests at_end first.
  char peek() const { return text_[pos_]; }

  // Blanks are exactly the four JSON whitespace bytes: space, tab, newline and carriage return.
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  // Line and column of the byte before `end` (column 0 at the start of a line).
  std::string position(std::size_t end) const {
    std::size_t line = 1;
    std::size_t column = 0;
    // Columns count bytes, not characters, so a multi-byte UTF-8 character advances the column by
    // its byte count.
    for (std::size_t i = 0; i < end && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
  }

  Result<UpdateManifest> fail_with(const std::string& message, std::size_t end) {
    error_ = Result<UpdateManifest>::error(message + position(end));
    return error_;
  }
  // fail reports the last consumed byte, and fail_at_peek (pos_ + 1) the byte about to be read: in
  // "{x" the bad key is reported at column 2, not 1. fail_here is the same as fail.
  Result<UpdateManifest> fail(const std::string& message) { return fail_with(message, pos_); }
  Result<UpdateManifest> fail_here(const std::string& message) { return fail(message); }
  Result<UpdateManifest> fail_at_peek(const std::string& message) {
    return fail_with(message, pos_ + 1);
  }

  // Matches a keyword byte by byte: "nul" at the end of the text gives an EOF error, "nulx" gives
  // "expected ident" at the x.
  bool expect_word(std::string_view word) {
    for (char c : word) {
      if (at_end()) {
        fail("EOF while parsing a value");
        return false;
      }
      if (peek() != c) {
        fail_at_peek("expected ident");
        return false;
      }
      ++pos_;
    }
    return true;
  }

  // Reads a number; its description for type errors ("integer `5`", "floating point `1.5`").
  std::optional<std::string> number() {
    // Follows the JSON number grammar: an optional minus, then a lone 0 or a digit run with no
    // leading zero, then an optional fraction and exponent, each needing at least one digit.
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (at_end()) {
      fail("EOF while parsing a value");
      return std::nullopt;
    }
    // Reading stops after a leading 0, so "012" reads as the integer 0 and the caller then meets
    // the 1.
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    } else {
      fail_at_peek("invalid number");
      return std::nullopt;
    }
    bool fractional = false;
    if (!at_end() && peek() == '.') {
      fractional = true;
      ++pos_;
      if (at_end() || !std::isdigit(static_cast<unsigned char>(peek()))) {
        at_end() ? fail("EOF while parsing a value") : fail_at_peek("invalid number");
        return std::nullopt;
      }
      while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      fractional = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end() || !std::isdigit(static_cast<unsigned char>(peek()))) {
        at_end() ? fail("EOF while parsing a value") : fail_at_peek("invalid number");
        return std::nullopt;
      }
      while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    }
    const std::string literal(text_.substr(start, pos_ - start));
    // Integers are shown exactly as written, "-0" included.
    if (!fractional) return "integer `" + literal + "`";
    // Fractional values are shown in their shortest round-trip form: "1.50" shows as "1.5", and
    // "1e2" shows as "100", which then gets ".0" to read "100.0". "1e999" becomes inf and gets no
    // ".0".
    double value = std::strtod(literal.c_str(), nullptr);
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string shown(buffer, end);
    if (std::isfinite(value) && shown.find_first_of(".e") == std::string::npos) shown += ".0";
    return "floating point `" + shown + "`";
  }

  // Reads any value other than a string and describes its type; nullopt on a syntax error.
  std::optional<std::string> value_kind() {
    // Dispatches on the first byte; both callers have already checked that one is there.
    switch (peek()) {
      case 'n':
        if (!expect_word("null")) return std::nullopt;
        return "null";
      case 't':
        if (!expect_word("true")) return std::nullopt;
        return "boolean `true`";
      case 'f':
        if (!expect_word("false")) return std::nullopt;
        return "boolean `false`";
      case '{':
        if (!skip_value()) return std::nullopt;
        return "map";
      case '[':
        if (!skip_value()) return std::nullopt;
        return "sequence";
      // Reached for a top-level string: "x" gives invalid type: string "x", expected struct
      // UpdateManifest.
      case '"': {
        auto s = string();
        if (!s) return std::nullopt;
        return "string \"" + *s + "\"";
      }
      default:
        if (peek() == '-' || std::isdigit(static_cast<unsigned char>(peek()))) return number();
        fail_at_peek("expected value");
        return std::nullopt;
    }
  }

  // Consumes one complete value of any type, recursing into objects and arrays; only syntax is
  // checked, so {"a":1,"a":2} passes here.
  bool skip_value() {
    skip_blanks();
    if (at_end()) {
      fail("EOF while parsing a value");
      return false;
    }
    const char open = peek();
    if (open == '"') return string().has_value();
    // Scalars other than strings go through value_kind, and its description is discarded.
    if (open != '{' && open != '[') return value_kind().has_value();
    const char close = open == '{' ? '}' : ']';
    const char* eof = open == '{' ? "EOF while parsing an object" : "EOF while parsing a list";
    ++pos_;
    skip_blanks();
    // An empty container, {} or [], is accepted at once.
    if (!at_end() && peek() == close) {
      ++pos_;
      return true;
    }
    while (true) {
      skip_blanks();
      if (at_end()) {
        fail(eof);
        return false;
      }
      // Inside an object each element is a string key and a colon before the value; inside an
      // array the value comes straight away.
      if (open == '{') {
        if (peek() != '"') {
          fail_at_peek("key must be a string");
          return false;
        }
        if (!string()) return false;
        skip_blanks();
        if (at_end()) {
          fail(eof);
          return false;
        }
        if (peek() != ':') {
          fail_at_peek("expected `:`");
          return false;
        }
        ++pos_;
      }
      if (!skip_value()) return false;
      skip_blanks();
      if (at_end()) {
        fail(eof);
        return false;
      }
      if (peek() == ',') {
        ++pos_;
        skip_blanks();
        if (!at_end() && peek() == close) {
          fail_at_peek("trailing comma");
          return false;
        }
        continue;
      }
      if (peek() == close) {
        ++pos_;
        return true;
      }
      fail_at_peek(open == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
      return false;
    }
  }

  // Encodes a code point as UTF-8 in one to four bytes: U+00E9 becomes C3 A9, and U+1F600 becomes
  // F0 9F 98 80. Inputs come from hex4 or a surrogate pair, so they stay below 0x110000.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Reads exactly four hex digits of either case, so "00e9" gives 0xE9.
  std::optional<std::uint32_t> hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) {
        fail("EOF while parsing a string");
        return std::nullopt;
      }
      const char c = peek();
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        fail_at_peek("invalid escape");
        return std::nullopt;
      }
      value = value * 16 + static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return value;
  }

  std::optional<std::string> string() {
    // Called with pos_ on the opening quote.
    ++pos_;  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) {
        fail("EOF while parsing a string");
        return std::nullopt;
      }
      const char c = peek();
      ++pos_;
      if (c == '"') break;
      // Raw bytes below 0x20 must be escaped, so a literal newline inside a string fails.
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("control character (\\u0000-\\u001F) found while parsing a string");
        return std::nullopt;
      }
      if (c != '\\') {
        // Other bytes, non-ASCII ones included, are copied unchanged and checked together at the
        // end.
        out += c;
        continue;
      }
      if (at_end()) {
        fail("EOF while parsing a string");
        return std::nullopt;
      }
      const char escape = peek();
      ++pos_;
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::nullopt;
          if (*cp >= 0xD800 && *cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
              fail("lone leading surrogate in hex escape");
              return std::nullopt;
            }
            pos_ += 2;
            auto low = hex4();
            if (!low) return std::nullopt;
            if (*low < 0xDC00 || *low > 0xDFFF) {
              fail("lone leading surrogate in hex escape");
              return std::nullopt;
            }
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
            // A low surrogate on its own is refused with the same message as a lone high one.
            fail("lone leading surrogate in hex escape");
            return std::nullopt;
          }
          append_utf8(out, *cp);
          break;
        }
        default:
          // Any escape letter other than the eight above and u is refused.
          fail("invalid escape");
          return std::nullopt;
      }
    }
    // Raw bytes copied from the input are checked here, so text that is_valid_utf8 refuses fails
    // the whole string.
    if (!is_valid_utf8(out)) {
      fail("invalid unicode code point");
      return std::nullopt;
    }
    return out;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Holds the most recent failure; each fail_with overwrites it.
  Result<UpdateManifest> error_ = Result<UpdateManifest>::error("");
};

}  // namespace

// Each call uses a fresh Reader, so no state carries over between manifests.
Result<UpdateManifest> parse_manifest(std::string_view json) { return Reader(json).manifest(); }

}  // namespace zv::update
