// The forward search by a command line the user writes (Tovarin.ini,
// [TeXSystem] ForwardSearchCommand), for viewers that take the source
// line on their command line: the template split into its program and
// its parameters, with the placeholders of the parameters filled in.
//
// Placeholders: %pdf%, %tex%, %texrel%, %line%, %column% (ASCII letters
// in any case) and %% for a percent sign; any other text, a lone % and
// an unknown %name% included, stays as written. Nothing is quoted here:
// the user quotes what needs it ("%pdf%").
#pragma once

#include <cstdint>
#include <string>

#include "project/tex.h"

namespace pelvane {

// What the placeholders stand for.
struct ForwardSearchPlaces {
  std::string pdf;     // %pdf%: the PDF's full path
  std::string tex;     // %tex%: the source file's full path
  std::string texrel;  // %texrel%: the source relative to the PDF's folder
  std::int32_t line = 0;
  std::int32_t column = 0;
};

struct ForwardSearchCommandLine {
  // The template's first token as written (quotes and all): from an
  // opening double quote to the next one, or up to the first blank or
  // tab. Its placeholders are not filled in.
  std::string program;
  // The rest of the template, its leading blanks and tabs dropped, with
  // the placeholders filled in.
  std::string parameters;
  // False when the program's opening quote is never closed.
  bool complete = true;
};

// The program is taken from the template before anything is filled in,
// so that no file name can choose what runs. The file names lose every
// double quote before they go in (no Windows file name holds one), so a
// name can neither end the user's quotes nor open new ones: it splits
// into more arguments only where the user left it unquoted. The text is
// scanned once, left to right: a file name that holds "%line%" stays as
// it is. Byte by byte is right for every ANSI code page, whose
// double-byte characters never have '%', '"', a blank or a tab as their
// second byte.
ForwardSearchCommandLine ExpandForwardSearchCommand(const std::string& command_template,
                                                    const ForwardSearchPlaces& places);

// Only the filling in, for any text.
std::string FillForwardSearchPlaceholders(const std::string& text,
                                          const ForwardSearchPlaces& places);

// How ShowPDF shows the PDF for a line: the user's command, SumatraPDF's
// ForwardSearch, or the PDF alone (no jump).
enum class ForwardSearchBy { Command, Sumatra, None };
ForwardSearchBy ForwardSearchOf(const TTeXSystem& settings);

}  // namespace pelvane
