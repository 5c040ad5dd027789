// Byte-level text and path rules. Everything here works on 8-bit text in
// the ANSI code page, byte by byte, with Windows path rules, so it behaves
// the same on every host. Case folding touches ASCII letters only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelvane {

// Removes every byte with a code of 32 or less from both ends.
std::string Trim(const std::string& text);
std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);
bool Contains(const std::string& text, const std::string& part);
bool EqualsIgnoreCase(const std::string& a, const std::string& b);
std::string RemoveAll(const std::string& text, char c);
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);
// Replaces every occurrence of `from`, found without regard to ASCII case.
std::string ReplaceAllIgnoreCase(const std::string& text, const std::string& from,
                                 const std::string& to);

// Everything before the last backslash or colon; the backslash is kept
// only when it follows a drive colon or another backslash (C:\ stays C:\).
std::string DirectoryPart(const std::string& path);
// Everything after the last backslash or colon.
std::string NamePart(const std::string& path);
// From the last dot after the last backslash or colon, dot included.
std::string ExtensionOf(const std::string& path);
std::string ChangeExtension(const std::string& path, const std::string& extension);

// Trims the text and wraps it in double quotes when it holds a blank
// (code 32; a tab does not count). Not idempotent, on purpose: callers
// rely on the exact form.
std::string QuoteIfSpaced(const std::string& text);

// A file name of the working folder as one argument of a tool that reads
// options from its arguments (extractbb): a name that begins with '-'
// is led by ".\" (".\-1.png") so it can only be a file, and a name with a blank
// anywhere, leading or trailing ones too, is kept whole inside double
// quotes (a file name never holds a double quote).
std::string FileNameArgument(const std::string& name);

// A name (a file, a folder, a program) as one argument of a cmd.exe
// command line, trimmed. cmd ends a command at & | and < >, escapes with
// ^, groups with ( ), and splits arguments at blanks, tabs , ; and =;
// inside double quotes it reads all of them as plain characters, so a
// name holding any of them goes in quotes (a double quote, which no
// Windows file name holds, is dropped so the quoting cannot end early).
// No quoting stops cmd from putting a variable's value in place of %x%,
// nor, with delayed expansion on in the registry, of !x! (a lone ! is
// dropped): a name holding % or ! gives nothing, and must not be passed.
std::optional<std::string> QuoteForCmd(const std::string& text);

// A path as a parameter of an Adobe DDE macro: in double quotes when it
// holds white space, a comma, a bracket or a quote, which would otherwise
// end the parameter or the command early.
std::string QuoteForDdeMacro(const std::string& path);

// The integer rule of the entry's line and column and of the settings' numbers.
// Leading blanks, an optional sign, then decimal digits or hexadecimal
// ones after $, x, X, 0x or 0X; the rest of the text must be digits.
// Returns nothing for any other text or a value that does not fit in 32
// bits; eight hexadecimal digits are a two's-complement value.
std::optional<std::int32_t> ParseInt32(const std::string& text);

inline std::int32_t ParseInt32Or(const std::string& text, std::int32_t fallback) {
  return ParseInt32(text).value_or(fallback);
}

// A full path that leads to a device rather than a file: a reserved DOS
// device name as its last part (CON, NUL, COM1, LPT1, ... with any
// extension, the way older systems read them), or a path in the \\.\ or
// \\?\ namespace other than a drive path or a network path.
bool NamesDevice(const std::string& path);

// Whether a full path lies on another machine (\\server\share\..., and
// the same as \\?\UNC\server\... or \\.\UNC\server\...); `machine`
// receives the server's name as written.
bool IsNetworkPath(const std::string& path, std::string& machine);

// A path that needs no current folder and no current drive: "C:\x" or
// "\\server\share". "", "x", "..\x", "C:x" and "\x" are not.
bool IsFullyQualified(const std::string& path);

// The byte count of the character that starts at `text[at]` (at least 1),
// as the ANSI code page reads it.
using CharacterLength = std::function<std::size_t(const std::string& text, std::size_t at)>;

// A name in a message, cut where it would bury the message, with the cut
// shown: at most `limit` bytes with the "..." that ends a cut text. The
// cut falls between two characters, as close to the limit as they allow.
std::string CutVisibly(const std::string& text, std::size_t limit,
                       const CharacterLength& character_length);

// `folder` followed by `name`, one backslash between them.
std::string JoinPath(const std::string& folder, const std::string& name);

// A path a settings file names, made to lean on no current folder or
// drive: a full path and a bare name (which a program search finds) are
// kept; any other ("tools\v.exe", ".\v.exe", "..\v.exe", "\v.exe",
// "C:v.exe") is taken against `base_folder`, a full path, as if that were
// the current folder. The result still holds "." and ".." parts.
std::string AgainstFolder(const std::string& path, const std::string& base_folder);

}  // namespace pelvane
