/*
 * Reads the agent's configuration into the global CTavoAuthConfig from text made of two-letter
 * keys followed by bracketed values, such as RP[139]. Keys ignore case; {…} is a comment, and a
 * leading ';' switches an entry off. LookupKey maps a key to a Target that tells Store where and
 * how to write the value. The sources are the defaults text, the command line joined into one
 * text, and a config file found along a folder list. Also here: splitting appliance address lists,
 * filling DN templates, copying identity text without splitting a UTF-8 character, and hashing the
 * identity.
 */
#include "config/TavoAuthConfig.h"

#include <cstring>
#include <limits>

#include "ApplianceEntry.h"
#include "Crc32.h"
#include "support/File_aid.h"
#include "support/Logging.h"
#include "ResultCodes.h"
#include "support/XCFString.h"

CTavoAuthConfig g_TavoAuthConfig = {};

// Keys ignore case, so "Rh" here sets RH. LE follows lf, so the default LE ends as 1.
const char kConfigDefaultsText[] =
    "RA[0.0.0.0]RP[139]Rh[42000]rr[10000]RC[120000]lf[./Identra.log]LE[1]LC[3221225471]Rt[3]RX[25000]RY[30000]"
    "RZ[10000]ut[255]";

namespace {

constexpr size_t kIgnoredValueCap = 512;  // unknown, switched-off and CF entries
constexpr size_t kNameChars = 256;        // names and DNs of LocalUserT

// The same set as isspace in the C locale, with no locale dependence.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// The rules of atoi over [p, end): white space, a sign, digits up to the first other
// character. Digits accumulate in 64 bits and saturate instead of overflowing.
int64_t ToNumber(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  for (; p < end && IsDigit(*p); ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // value * 10 + digit stays within kMax exactly when value ≤ (kMax − digit) / 10. For example,
    // "99999999999999999999" saturates to INT64_MAX, which a uint32 field then cuts to 0xFFFFFFFF.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  const int64_t magnitude = static_cast<int64_t>(value);
  // Negating even a saturated value is defined, because −INT64_MAX fits in int64_t.
  return negative ? -magnitude : magnitude;
}

// Cut to the field's width, two's complement ("-1" gives all ones).
template <typename T>
T CutTo(int64_t value) {
  // For example, "-1" in a uint16 field gives 65535, and "70000" gives 4464.
  return static_cast<T>(static_cast<uint64_t>(value));
}

void CopyText(char* field, size_t storage, const char* begin, size_t count) {
  // Text longer than the field is cut so the terminator still fits.
  if (count > storage - 1) count = storage - 1;
  std::memcpy(field, begin, count);
  field[count] = '\0';
}

// The length of text cut to at most bound bytes, after its last whole UTF-8 character. A
// character has at most three bytes after its first: text that is not UTF-8 loses no more.
size_t WholeCharactersWithin(std::string_view text, size_t bound) {
  if (text.size() <= bound) return text.size();
  size_t length = bound;
  // Steps back over at most three continuation bytes found at the cut. For example, "abcé" is 5
  // bytes; with bound 4, byte 4 is a continuation, so the length becomes 3 and the partial é is
  // dropped.
  for (int back = 0; back < 3 && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80; ++back)
    --length;
  return length;
}

struct Target {
  // A Discard target still bounds the value's length through cap, so unknown or switched-off
  // entries are scanned and skipped.
  enum Kind { Discard, Text, U8, U16, U32, IdentType, LogFile, LogDebug };
  Kind kind = Discard;
  void* field = nullptr;
  size_t cap = kIgnoredValueCap;
  size_t storage = 0;  // bytes of a text field
};

template <size_t Cap, size_t N>
Target TextTarget(char (&field)[N], Target::Kind kind = Target::Text) {
  // The parser accepts up to Cap + 1 characters, so the field needs room for those and a
  // terminator.
  static_assert(N >= Cap + 2, "the whole accepted value and its terminator must fit");
  return Target{kind, field, Cap, N};
}

// Packs the two key characters into one value so the switch can use constant cases.
constexpr uint16_t KeyCode(char first, char second) {
  return static_cast<uint16_t>((static_cast<unsigned char>(first) << 8) | static_cast<unsigned char>(second));
}

// False for an unknown key. CF is known and discarded.
bool LookupKey(CTavoAuthConfig& c, char first, char second, Target& target) {
  switch (KeyCode(Upper(first), Upper(second))) {
    case KeyCode('R', 'A'): target = TextTarget<256>(c.RA); break;
    // cap bounds the value's digits: 5 for a port, 10 for a 32-bit number.
    case KeyCode('R', 'P'): target = {Target::U16, &c.RP, 5}; break;
    case KeyCode('R', 'H'): target = {Target::U32, &c.RH, 10}; break;
    case KeyCode('R', 'R'): target = {Target::U32, &c.RR, 10}; break;
    case KeyCode('R', 'C'): target = {Target::U32, &c.RC, 10}; break;
    case KeyCode('R', 'V'): target = TextTarget<512>(c.RV); break;
    case KeyCode('R', 'X'): target = {Target::U32, &c.RX, 10}; break;
    case KeyCode('R', 'Y'): target = {Target::U32, &c.RY, 10}; break;
    case KeyCode('R', 'Z'): target = {Target::U32, &c.RZ, 10}; break;
    case KeyCode('R', 'T'): target = {Target::U32, &c.RT, 10}; break;
    case KeyCode('N', 'P'): target = {Target::U8, &c.NP, 1}; break;
    case KeyCode('L', 'E'): target = {Target::U8, &c.LE, 1}; break;
    case KeyCode('L', 'F'): target = TextTarget<512>(c.LF, Target::LogFile); break;
    case KeyCode('L', 'C'): target = {Target::U32, &c.LC, 10}; break;
    case KeyCode('L', 'D'): target = {Target::LogDebug, &c.LD, 3}; break;
    case KeyCode('C', 'C'): target = TextTarget<256>(c.CC); break;
    case KeyCode('C', 'T'): target = {Target::U32, &c.CT, 10}; break;
    // Revisions and schemas of any width the tool writes, as the Windows agent reads them.
    case KeyCode('C', 'S'): target = {Target::U32, &c.CS, 10}; break;
    case KeyCode('C', 'R'): target = {Target::U32, &c.CR, 10}; break;
    case KeyCode('U', 'T'): target = {Target::IdentType, &c.LocalUser.identType, 3}; break;
    case KeyCode('U', 'X'): target = TextTarget<512>(c.UX); break;
    case KeyCode('U', 'Q'): target = TextTarget<256>(c.LocalUser.userDNTemplate); break;
    case KeyCode('U', 'M'): target = TextTarget<256>(c.LocalUser.machineDNTemplate); break;
    // A default Target discards the value without an unknown-key message.
    case KeyCode('C', 'F'): target = {}; break;
    default: return false;
  }
  return true;
}

void Store(CTavoAuthConfig& config, const Target& target, const char* begin, const char* end) {
  const size_t count = static_cast<size_t>(end - begin);
  switch (target.kind) {
    case Target::Discard: break;
    case Target::Text: CopyText(static_cast<char*>(target.field), target.storage, begin, count); break;
    case Target::LogFile:
      CopyText(static_cast<char*>(target.field), target.storage, begin, count);
      // LE follows whether lf is empty: lf[] sets LE to 1, and any file name sets it to 0.
      config.LE = count == 0 ? 1 : 0;
      break;
    case Target::U8: *static_cast<uint8_t*>(target.field) = CutTo<uint8_t>(ToNumber(begin, end)); break;
    case Target::U16: *static_cast<uint16_t*>(target.field) = CutTo<uint16_t>(ToNumber(begin, end)); break;
    case Target::U32: *static_cast<uint32_t*>(target.field) = CutTo<uint32_t>(ToNumber(begin, end)); break;
    case Target::LogDebug:
      config.LD = CutTo<uint32_t>(ToNumber(begin, end));
      // The log level changes as soon as LD is parsed.
      LogHub<LogContext>::Get().SetLevelFromLD(static_cast<int32_t>(config.LD));
      break;
    case Target::IdentType: {
      auto* type = static_cast<int32_t*>(target.field);
      const uint32_t high = static_cast<uint32_t>(*type) & 0xFFFF0000u;
      *type = static_cast<int32_t>(high | CutTo<uint16_t>(ToNumber(begin, end)));
      break;
    }
  }
}

// The key characters as written, for messages; a text may end after one of them.
std::string KeyText(const char* text, size_t at, size_t length) {
  std::string key;
  // Gives fewer than two characters when the text ends first, which the caller reports as a syntax
  // error.
  for (size_t i = at; i < at + 2 && i < length && text[i] != '\0'; ++i) key += text[i];
  return key;
}

// The whole file; failures logged with the reader's messages.
int32_t ReadConfigBytes(const char* path, std::string& bytes) {
  File_aid::File<char> file(path, File_aid::kRead);
  if (!file.IsOpen()) {
    Logf(SEV_DEBUG, "Cannot find or open '%s'", path);
    return kResultFail;
  }
  const int64_t read = file.Read();
  if (read < 0) {
    Logf(SEV_ERROR, "File %s exists and was opened, but read failed", path);
    return kResultFail;
  }
  // The bytes may hold a NUL; Exec stops at the first one.
  bytes.assign(file.Contents().data(), static_cast<size_t>(read));
  return kResultOk;
}

}  // namespace

int32_t ParseParams::Exec(CTavoAuthConfig& config, const char* source, const char* text, size_t length) {
  if (!text) text = "";
  // A length of 0 means the text ends at its NUL; a NUL within length also ends it.
  if (length == 0) length = std::strlen(text);
  const std::string shown(text, length);
  Logf(SEV_DEBUG, "Parsing parameters from '%s', text=<<%s>>", source ? source : "", shown.c_str());

  auto ended = [&](size_t at) { return at >= length || text[at] == '\0'; };
  size_t i = 0;
  for (;;) {
    while (i < length && IsSpace(text[i])) ++i;
    // Reaching the end is success. A syntax error returns failure at once, keeping every entry
    // stored before it.
    if (ended(i)) return kResultOk;

    if (text[i] == '{') {
      while (!ended(i) && text[i] != '}') ++i;
      if (ended(i)) return kResultOk;  // an unclosed comment swallows the rest
      ++i;
      continue;
    }

    const bool switchedOff = text[i] == ';';
    if (switchedOff) ++i;

    const std::string key = KeyText(text, i, length);
    const size_t bracket = i + 2;
    // Exactly two key characters must be followed by '['; for example, "R[1]" aborts the parse.
    if (key.size() < 2 || ended(bracket) || text[bracket] != '[') {
      Logf(SEV_ERROR,
           "CONFIG ERROR: Expected '[' to follow parameter \"%s\" at position %li.  Aborting parse due to syntax "
           "error.\n",
           key.c_str(), static_cast<long>(bracket));
      return kResultFail;
    }

    Target target;
    if (!switchedOff && !LookupKey(config, text[i], text[i + 1], target)) {
      Logf(SEV_INFO, "CONFIG ERROR: Unknown config parameter \"%s\" at position %li.  Ignored.\n", key.c_str(),
           static_cast<long>(i));
    }

    const size_t begin = bracket + 1;
    size_t j = begin;
    while (!ended(j) && text[j] != ']' && j - begin < target.cap + 1) ++j;
    if (ended(j) || text[j] != ']') {
      Logf(SEV_ERROR, "CONFIG ERROR: Expected ']' to follow parameter \"%s\" at position %li.  But %s.\n",
           key.c_str(), static_cast<long>(j),
           ended(j) ? "end of config data reached" : "maximum parameter length exceeded");
      return kResultFail;
    }

    Store(config, target, text + begin, text + j);
    i = j + 1;
  }
}

int32_t ParseParams::Exec(CTavoAuthConfig& config, int argc, const char* const* argv) {
  std::string joined;
  // Arguments are joined from argv[1] on with single spaces, so one entry may span several
  // arguments.
  for (int n = 1; n < argc; ++n) {
    joined += argv[n] ? argv[n] : "";
    joined += ' ';
  }
  return Exec(config, "Command line", joined.c_str(), joined.size());
}

int32_t ValidateConfig(const CTavoAuthConfig& config) {
  if (std::strcmp(config.RA, "ERROR") == 0) {
    Logf(SEV_ERROR, "%s", "ERROR");
    return kResultFail;
  }
  return kResultOk;
}

int32_t ParseConfigFile(const char* path, CTavoAuthConfig& config) {
  std::string bytes;
  const int32_t read = ReadConfigBytes(path, bytes);
  if (ResultFailed(read)) return read;

  const std::string source = std::string("File: ") + path;
  // Validation runs even when parsing fails, but a parse failure is returned first.
  const int32_t parsed = ParseParams::Exec(config, source.c_str(), bytes.c_str(), bytes.size());
  const int32_t valid = ValidateConfig(config);
  if (config.CR != 0) Logf(SEV_INFO, "Configuration revision = %d", static_cast<int>(config.CR));
  if (config.CS != 0) Logf(SEV_INFO, "Config schema version = %d", static_cast<int>(config.CS));
  return ResultFailed(parsed) ? parsed : valid;
}

std::vector<std::string> ConfigFileFolders(const std::string& optionsDir) {
  // The options folder is searched first.
  return {optionsDir + "/", "/Applications/QelIdentra/"};
}

int32_t LoadConfigFile(CTavoAuthConfig& config, const std::vector<std::string>& folders) {
  std::vector<const char*> list;
  for (const std::string& folder : folders) list.push_back(folder.c_str());
  // No folder holds it: the bare name, in the working folder.
  const XCFString folder =
      File_aid::FindFileInPathList("Idagent.cfg", list.data(), static_cast<int32_t>(list.size()), nullptr);
  // The file name is appended to whatever folder prefix the search returns.
  const std::string path = std::string(folder.c_str()) + "Idagent.cfg";
  Logf(SEV_INFO, "Loading config file %s", path.c_str());
  const int32_t result = ParseConfigFile(path.c_str(), config);
  if (ResultFailed(result)) Logf(SEV_ERROR, "CONFIG ERROR: Unable to load or parse config file '%s'", path.c_str());
  return result;
}

V7kAddrT V7kAddrT::ParseCreate(const char* text, uint16_t defaultPort, const char** next) {
  if (!text) text = "";
  // ';' is tried first, and ',' only when there is none; for example, "a,b;c" gives the first
  // entry "a,b".
  const char* end = std::strchr(text, ';');
  if (!end) end = std::strchr(text, ',');
  if (next) *next = end ? end + 1 : nullptr;
  const std::string entry = end ? std::string(text, end) : std::string(text);

  const auto parsed = ParseApplianceEntry(entry, defaultPort, EntryPort::Atoi);
  if (!parsed) {
    // An empty or blank entry (two separators in a row, or one at the end) is no address at all.
    if (!IsBlankEntry(entry))
      Logf(SEV_ERROR, "Web filter address '%s' names no host or no valid port; skipped.\n", entry.c_str());
    // Port 0 makes loadFSMs skip this entry; the host is the text before the first ':'.
    return V7kAddrT{entry.substr(0, entry.find(':')), 0};
  }
  return V7kAddrT{parsed->host, parsed->port};
}

std::string SearchReplace(const char* text, const char* search, const char* replacement, bool caseSensitive,
                          bool all, int* count) {
  if (count) *count = 0;
  if (!text || !*text) return std::string();
  // An empty search returns the text unchanged, avoiding an endless run of empty matches.
  if (!search || !*search) return text;
  if (!replacement) replacement = "";

  std::string result;
  const size_t searchLength = std::strlen(search);
  const char* rest = text;
  for (;;) {
    const char* match = caseSensitive ? std::strstr(rest, search) : stristr(rest, search).result();
    if (!match) break;
    result.append(rest, match);
    result += replacement;
    // The search resumes after the match in the source, so a replacement is never searched again.
    // For example, "%1,%1" with "bob" gives "bob,bob" and a count of 2.
    rest = match + searchLength;
    if (count) ++*count;
    if (!all) break;
  }
  result += rest;
  return result;
}

int ApplyDistinguishedNameTemplates(CTavoAuthConfig& config) {
  CTavoAuthConfig::LocalUserT& user = config.LocalUser;
  int total = 0;
  auto apply = [&total](char (&target)[257], const char* templ, const char* name) {
    // An empty template leaves the DN as looked up. A set template replaces it even without "%1",
    // adding 0 to the total.
    if (!*templ) return;
    int count = 0;
    CopyIdentityText(target, SearchReplace(templ, "%1", name, true, true, &count));
    total += count;
  };
  apply(user.userDN, user.userDNTemplate, user.userName);
  apply(user.machineDN, user.machineDNTemplate, user.machineName);
  return total;
}

void CopyIdentityText(char (&field)[257], std::string_view text) {
  // The bound is 256, leaving room for the terminator.
  const size_t length = WholeCharactersWithin(text, sizeof field - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

void CTavoAuthConfig::LocalUserT::SetUserName(const char* name) {
  // One byte past the field tells whether its last character is whole.
  CopyIdentityText(userName, name ? std::string_view(name, strnlen(name, kNameChars + 1)) : std::string_view());
  for (size_t i = 1; userName[i] != '\0'; ++i) {
    const char c = userName[i];
    if ((c == '\r' || c == '\n' || c == ' ') && userName[i - 1] != '\\') {
      userName[i] = '\0';
      break;
    }
  }
}

uint32_t CTavoAuthConfig::LocalUserT::GetUserIdentityHash() const {
  // Built once, on first use, and shared by every call.
  static const CCRC32 crc32;
  uint32_t crc = CCRC32::kInitial;
  // The six fields are hashed in this fixed order, with no separator between them.
  for (const char* field : {userName, machineName, domainName, groupName, userDN, machineDN})
    crc32.PartialCRC(&crc, field, std::strlen(field));
  return CCRC32::Finish(crc);
}
