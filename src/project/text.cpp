/*
 * Cleans, compares, quotes and parses byte strings, and takes Windows paths apart or joins them,
 * working on the characters alone. Nothing is remembered between calls: results come back as new
 * values, and only IsNetworkPath also writes to an argument. The path code rests on two sets of
 * helpers with different delimiters. The first splits at a backslash or colon and serves
 * DirectoryPart, NamePart and the extension functions. The second splits at either slash,
 * recognises drive, namespace and server prefixes, and carries the device, network and full-path
 * checks up to AgainstFolder.
 */
#include "project/text.h"

namespace pelvane {
namespace {

// The cast matters where char is signed: a byte of 0x80 or more would be negative there, pass the
// test and be trimmed as if it were a blank.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// A forward slash does not count here, unlike in IsSeparator further down, so NamePart("a/b.tex")
// gives back the whole text.
bool IsPathDelimiter(char c) { return c == '\\' || c == ':'; }

// Index of the last backslash or colon, or npos.
std::size_t LastDelimiter(const std::string& path) {
  // The index runs one ahead of the byte it looks at, because an unsigned counter could never drop
  // below zero to end the loop.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathDelimiter(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

// Index of the dot that starts the extension, or npos.
std::size_t ExtensionStart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '.') return i - 1;
    // A dot in a folder name is no extension: for "a.b\c" the search stops at the backslash and
    // finds none.
    if (IsPathDelimiter(c)) break;
  }
  return std::string::npos;
}

}  // namespace

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperChar(c);
  return text;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) c = LowerChar(c);
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  // An empty part is found at position 0, so the answer is then true for any text.
  return text.find(part) != std::string::npos;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return UpperAscii(a) == UpperAscii(b);
}

std::string RemoveAll(const std::string& text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char x : text) {
    if (x != c) out.push_back(x);
  }
  return out;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  // An empty pattern would match at every position without moving pos on, and the loop would never
  // end.
  if (from.empty()) return text;
  std::string out;
  std::size_t pos = 0;
  // The search continues behind each hit in the source text, so inserted text is never searched
  // again and a replacement may hold the pattern itself. Hits do not overlap: replacing "aa" by
  // "b" in "aaa" gives "ba".
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
       pos = hit + from.size()) {
    out.append(text, pos, hit - pos).append(to);
  }
  return out.append(text, pos, std::string::npos);
}

std::string ReplaceAllIgnoreCase(const std::string& text, const std::string& from,
                                 const std::string& to) {
  if (from.empty()) return text;
  // Folding changes bytes one for one and keeps the length, so a position found in the folded copy
  // is valid in the original. The output is taken from the original, which keeps its case outside
  // the hits.
  const std::string upper_text = UpperAscii(text);
  const std::string upper_from = UpperAscii(from);
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = upper_text.find(upper_from, pos)) != std::string::npos;
       pos = hit + from.size()) {
    out.append(text, pos, hit - pos).append(to);
  }
  return out.append(text, pos, std::string::npos);
}

std::string DirectoryPart(const std::string& path) {
  std::size_t last = LastDelimiter(path);
  if (last == std::string::npos) return std::string();
  std::size_t length = last + 1;
  // The separating backslash goes unless it belongs to a root. "C:\doc\x" gives "C:\doc", but
  // "C:\x" keeps "C:\" because a colon stands before the backslash. A backslash at position 0
  // stays too, and so does a colon that is itself the last delimiter: "C:x" gives "C:".
  if (last > 0 && path[last] == '\\' && !IsPathDelimiter(path[last - 1])) --length;
  return path.substr(0, length);
}

std::string NamePart(const std::string& path) {
  std::size_t last = LastDelimiter(path);
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string ExtensionOf(const std::string& path) {
  std::size_t dot = ExtensionStart(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeExtension(const std::string& path, const std::string& extension) {
  std::size_t dot = ExtensionStart(path);
  // The new extension is appended as given, so the caller supplies its dot. A path without an
  // extension just gets it added.
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string QuoteIfSpaced(const std::string& text) {
  std::string trimmed = Trim(text);
  if (trimmed.find(' ') == std::string::npos) return trimmed;
  return '"' + trimmed + '"';
}

std::string FileNameArgument(const std::string& name) {
  // The prefix goes on before the quoting so that it ends up inside the quotes: -a b.png becomes
  // ".\-a b.png".
  const std::string file = !name.empty() && name[0] == '-' ? ".\\" + name : name;
  if (file.find(' ') == std::string::npos) return file;
  return '"' + file + '"';
}

std::optional<std::string> QuoteForCmd(const std::string& text) {
  std::string trimmed = Trim(text);
  // This test comes before any quoting because quotes do not stop the expansion; callers must
  // handle the empty result.
  if (trimmed.find_first_of("%!") != std::string::npos) return std::nullopt;
  // cmd's delimiters also count the form feeds and 0xFF (a blank in the
  // console's code page); quoting a name that did not need it changes
  // nothing for the program that reads it.
  static const char kCmdSyntax[] = " \t\x0B\x0C\xFF,;=&|<>^()\"";
  // An empty name fails this test on purpose and comes out as a pair of quotes, so it still takes
  // up an argument position.
  if (!trimmed.empty() && trimmed.find_first_of(kCmdSyntax) == std::string::npos) return trimmed;
  // A double quote cannot occur in a Windows file name; drop any so the
  // quoting cannot be closed early.
  return '"' + RemoveAll(trimmed, '"') + '"';
}

std::string QuoteForDdeMacro(const std::string& path) {
  if (path.find_first_of(" \t()[],\"") == std::string::npos) return path;
  // Quotes inside the path are doubled, so a"b becomes "a""b" and the parameter does not end at
  // the inner quote.
  return '"' + ReplaceAll(path, "\"", "\"\"") + '"';
}

std::optional<std::int32_t> ParseInt32(const std::string& text) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  // The sign is only remembered here, since its effect differs between the hexadecimal and decimal
  // forms below.
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or prefix without digits is no number: "", "-", "$" and "0x" all end here.
  if (i >= n) return std::nullopt;

  std::uint64_t value = 0;
  for (; i < n; ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      // Trailing blanks are refused as well, although leading ones were skipped.
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
    // Checking after each digit keeps the 64-bit sum from overflowing: before the next step it is
    // at most 0xFFFFFFFF. The limit is on the value, not the digit count, so leading zeros do no
    // harm.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }

  if (hex) {
    // Eight hex digits are the 32 bits of a two's-complement value.
    auto bits = static_cast<std::uint32_t>(value);
    // Values with the top bit set are moved down by 2^32, so $FFFFFFFF becomes -1, and -$FFFFFFFF
    // becomes 1 after the sign is applied.
    std::int64_t v = bits >= 0x80000000u ? static_cast<std::int64_t>(bits) - 0x100000000LL
                                         : static_cast<std::int64_t>(bits);
    if (negative) v = -v;
    if (v > 2147483647LL) v -= 0x100000000LL;  // -(-2^31) wraps as the 32-bit value does
    return static_cast<std::int32_t>(v);
  }
  std::int64_t v = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  // The sign is already applied in 64 bits, which lets -2147483648 through while 2147483648 is
  // refused.
  if (v < -2147483648LL || v > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "X:\" at `at`.
bool DrivePathAt(const std::string& path, std::size_t at) {
  // The size test comes first, as it guards the three reads that follow. "C:" alone does not
  // match, for want of the separator.
  return path.size() > at + 2 && IsDriveLetter(path[at]) && path[at + 1] == ':' &&
         IsSeparator(path[at + 2]);
}

// The length of a \\?\ or \\.\ prefix (4), or 0.
std::size_t NamespacePrefix(const std::string& path) {
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
      (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
    return 4;
  }
  return 0;
}

// Where the server's name begins in a network path, or npos.
std::size_t ServerStart(const std::string& path) {
  const std::size_t prefix = NamespacePrefix(path);
  // The namespace prefix has to be ruled out first, or the "?" or "." in it would be taken for a
  // server name. In \\?\UNC\srv\x the name begins at index 8.
  if (prefix != 0) {
    if (path.size() > prefix + 3 && UpperAscii(path.substr(prefix, 3)) == "UNC" &&
        IsSeparator(path[prefix + 3])) {
      return prefix + 4;
    }
    return std::string::npos;
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return 2;
  return std::string::npos;
}

// Expects the last component alone. "nul.txt" is reduced to NUL and "com1 .log" to COM1, both
// reserved, while "COM10" is too long to match.
bool IsReservedDeviceName(const std::string& last_part) {
  // The system reads the name up to its first dot or colon, without
  // trailing blanks.
  std::string base = last_part.substr(0, last_part.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = UpperAscii(base);
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : kNames) {
    if (base == name) return true;
  }
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    const char digit = base[3];
    // 1 to 9, and the superscript digits of code page 1252.
    return (digit >= '1' && digit <= '9') || digit == '\xB9' || digit == '\xB2' || digit == '\xB3';
  }
  return false;
}

}  // namespace

bool NamesDevice(const std::string& path) {
  const std::size_t prefix = NamespacePrefix(path);
  // Drive and UNC paths inside the namespace are let through to the name check below; anything
  // else there, such as \\.\COM1, is a device at once.
  if (prefix != 0 && !DrivePathAt(path, prefix) && ServerStart(path) == std::string::npos) {
    return true;
  }
  std::size_t last = path.size();
  while (last > 0 && !IsSeparator(path[last - 1])) --last;
  return IsReservedDeviceName(path.substr(last));
}

// On false, `machine` is left untouched. On true it may be empty, as for a lone "\\", which is why
// IsFullyQualified tests it as well.
bool IsNetworkPath(const std::string& path, std::string& machine) {
  const std::size_t start = ServerStart(path);
  if (start == std::string::npos) return false;
  std::size_t end = start;
  while (end < path.size() && !IsSeparator(path[end])) ++end;
  machine = path.substr(start, end - start);
  return true;
}

bool IsFullyQualified(const std::string& path) {
  // Without a namespace prefix the offset is 0, so one test covers both "C:\x" and "\\?\C:\x".
  if (DrivePathAt(path, NamespacePrefix(path))) return true;
  std::string machine;
  return IsNetworkPath(path, machine) && !machine.empty();
}

std::string CutVisibly(const std::string& text, std::size_t limit,
                       const CharacterLength& character_length) {
  if (text.size() <= limit) return text;
  const std::size_t room = limit < 3 ? 0 : limit - 3;
  std::size_t cut = 0;
  // Steps over whole characters while they fit in the room left by the dots. With a limit of 8 and
  // two-byte characters, room is 5 and the cut stops at 4. It stays below the text's size, so
  // character_length is always asked about an existing byte; a length of 0 counts as 1 so that the
  // loop moves on.
  for (;;) {
    const std::size_t length = character_length(text, cut);
    const std::size_t next = cut + (length == 0 ? 1 : length);
    if (next > room) break;
    cut = next;
  }
  return text.substr(0, cut) + "...";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder adds no backslash, which would turn a relative name into a rooted one.
  if (folder.empty() || IsSeparator(folder.back())) return folder + name;
  return folder + "\\" + name;
}

namespace {

// The part of a full path that a path beginning with a backslash keeps:
// "C:" of "C:\x", "\\server\share" of "\\server\share\x".
std::string RootOf(const std::string& full) {
  const std::size_t prefix = NamespacePrefix(full);
  // The separator after the colon is left off, because the path to be appended brings its own.
  if (DrivePathAt(full, prefix)) return full.substr(0, prefix + 2);
  const std::size_t start = ServerStart(full);
  if (start == std::string::npos) return std::string();
  std::size_t end = start;
  while (end < full.size() && !IsSeparator(full[end])) ++end;  // the server
  if (end < full.size()) ++end;
  while (end < full.size() && !IsSeparator(full[end])) ++end;  // the share
  return full.substr(0, end);
}

}  // namespace

// The order of the tests matters. Full paths leave first, so a leading separator below means a
// path that still needs a root, and the text after a drive colon cannot begin with a separator.
std::string AgainstFolder(const std::string& path, const std::string& base_folder) {
  if (path.empty() || IsFullyQualified(path)) return path;
  if (path.find_first_of("\\/:") == std::string::npos) return path;  // a bare name
  if (IsSeparator(path[0])) return RootOf(base_folder) + path;
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
    // "C:v.exe": the current folder of that drive, the base folder's when
    // it lies there, else that drive's root.
    const std::string rest = path.substr(2);
    const std::size_t prefix = NamespacePrefix(base_folder);
    // With the base folder "C:\tools", "C:v.exe" becomes "C:\tools\v.exe"; with a base on D: it
    // becomes "C:\v.exe".
    if (DrivePathAt(base_folder, prefix) &&
        UpperAscii(base_folder.substr(prefix, 1)) == UpperAscii(path.substr(0, 1))) {
      return JoinPath(base_folder, rest);
    }
    return path.substr(0, 2) + "\\" + rest;
  }
  return JoinPath(base_folder, path);
}

}  // namespace pelvane
