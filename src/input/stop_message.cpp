#include "stop_message.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<const char *, 4> field_names = {"principal", "payment", "term in years",
                                                     "rate"};

} // namespace

// Shortened, and every byte a terminal could take for a control shown as
// \xHH, so that binary input cannot garble or hijack the message.
std::string printable(std::string_view text) {
  constexpr std::size_t shown = read_stop::text_limit - 1;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::array<char, 5> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02X", c);
      out += hex.data();
    }
  }
  if (text.size() > shown) {
    out += "...";
  }
  return out;
}

std::string stop_message(const read_stop &stop) {
  if (stop.line_fields != 0) {
    return "line " + std::to_string(stop.line) + ": " + std::to_string(stop.line_fields) +
           (stop.line_fields == 1 ? " field" : " fields") + ", a record has 4; stopped here";
  }
  const std::string field = field_names.at(static_cast<std::size_t>(stop.fields));
  std::string where = "line " + std::to_string(stop.line);
  if (stop.input_ended) {
    return where + ": input ends inside a record, before its " + field + "; stopped here";
  }
  // At the start of a line the line number says it all.
  if (stop.column > 1) {
    where += ", column " + std::to_string(stop.column);
  }
  return where + ": cannot read \"" + printable(stop.text) + "\" as a " + field + "; stopped here";
}
