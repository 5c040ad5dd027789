/*
 * Turns a command template into a program and its parameters. The first token is cut off and kept
 * as written, then the remainder goes through a single left-to-right pass that builds a new string
 * with the placeholders replaced. No state outlives a call, and an unclosed quote is reported in
 * the result, not thrown.
 */
#include "viewers/forward_search_command.h"

#include <cstddef>

#include "project/text.h"

namespace pelvane {
namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Whether `text` holds `name` at `at`, ASCII letters in any case.
bool NameAt(const std::string& text, std::size_t at, const std::string& name) {
  // The subtraction cannot wrap, because the caller's scan keeps `at` below the text's size.
  return text.size() - at >= name.size() && EqualsIgnoreCase(text.substr(at, name.size()), name);
}

}  // namespace

std::string FillForwardSearchPlaceholders(const std::string& text,
                                          const ForwardSearchPlaces& places) {
  const struct {
    const char* name;
    std::string value;
  } placeholders[] = {
      {"%pdf%", RemoveAll(places.pdf, '"')},       {"%tex%", RemoveAll(places.tex, '"')},
      {"%texrel%", RemoveAll(places.texrel, '"')}, {"%line%", std::to_string(places.line)},
      {"%column%", std::to_string(places.column)},
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    // Tested before the names, so "%%pdf%%" comes out as the literal "%pdf%".
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    bool filled = false;
    // The table's order does not matter: each name includes its closing percent sign, so %tex%
    // cannot match the start of %texrel%.
    for (const auto& placeholder : placeholders) {
      const std::string name = placeholder.name;
      if (NameAt(text, i, name)) {
        out += placeholder.value;
        i += name.size();
        filled = true;
        break;
      }
    }
    if (!filled) out += text[i++];
  }
  return out;
}

ForwardSearchCommandLine ExpandForwardSearchCommand(const std::string& command_template,
                                                    const ForwardSearchPlaces& places) {
  ForwardSearchCommandLine result;
  std::size_t begin = 0;
  while (begin < command_template.size() && IsBlankOrTab(command_template[begin])) ++begin;
  std::size_t end = begin;
  if (end < command_template.size() && command_template[end] == '"') {
    const std::size_t close = command_template.find('"', end + 1);
    // The whole remainder becomes the program and the parameters stay empty; CommandForwardSearch
    // then starts nothing.
    if (close == std::string::npos) {
      result.complete = false;
      end = command_template.size();
    } else {
      end = close + 1;
    }
  } else {
    while (end < command_template.size() && !IsBlankOrTab(command_template[end])) ++end;
  }
  result.program = command_template.substr(begin, end - begin);
  std::size_t rest = end;
  while (rest < command_template.size() && IsBlankOrTab(command_template[rest])) ++rest;
  // With nothing after the program, `rest` equals the size, for which substr returns an empty
  // string.
  result.parameters = FillForwardSearchPlaceholders(command_template.substr(rest), places);
  return result;
}

}  // namespace pelvane
