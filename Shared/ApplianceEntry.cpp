/*
 * Parses one appliance entry of the form host[:port] into a host and a 16-bit port, for narrow and
 * wide strings through one template. Blanks and tabs around the host and the port text are
 * dropped, and an empty host gives no address. The text after the first colon is read under one of
 * two rules: Digits takes only one to five digits meaning 1-65535, while Atoi reads the way atoi
 * does and keeps the default port when it gets zero. Both rules reject through kNoPort.
 */
#include "ApplianceEntry.h"

namespace {

// Zero can't mark a rejection, because under Atoi a zero means keep the default port.
constexpr uint32_t kNoPort = 0x10000;  // beyond 16 bits: unusable

template <class Char>
std::basic_string_view<Char> TrimBlanks(std::basic_string_view<Char> text) {
  const auto blank = [](Char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

template <class Char>
bool IsDigit(Char c) {
  return c >= '0' && c <= '9';
}

// One to five digits giving 1-65535; kNoPort for anything else.
template <class Char>
uint32_t DigitsPort(std::basic_string_view<Char> text) {
  // The length check comes first, so the loop can't overflow: "00080" gives 80, and "000080" is
  // rejected.
  if (text.empty() || text.size() > 5) return kNoPort;
  uint32_t port = 0;
  for (Char c : text) {
    if (!IsDigit(c)) return kNoPort;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  return port == 0 || port > 0xFFFF ? kNoPort : port;
}

// The rules of atoi: white space, a sign, digits up to the first other character; no digits
// give 0. Magnitudes beyond 16 bits, and negative ones, give kNoPort.
template <class Char>
uint32_t AtoiPort(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    // Rejects as soon as the value passes 65535, so "65537" fails instead of wrapping to port 1,
    // and twenty nines never overflow.
    if (value > 0xFFFF) return kNoPort;
  }
  // "-0" gives 0, which Parse turns into the default port, while "-80" is rejected.
  return negative && value != 0 ? kNoPort : value;
}

template <class Char>
std::optional<BasicApplianceAddress<Char>> Parse(std::basic_string_view<Char> entry, uint16_t defaultPort,
                                                 EntryPort rule) {
  // Only the first colon splits: in "80:90" the port text is "80:90", which Digits rejects and
  // Atoi reads as 80.
  const size_t colon = entry.find(Char(':'));
  BasicApplianceAddress<Char> address{std::basic_string<Char>(TrimBlanks(entry.substr(0, colon))), defaultPort};
  // The host is checked before the port, so ":8080" and " \t:80" give nothing under either rule.
  if (address.host.empty()) return std::nullopt;
  if (colon == std::basic_string_view<Char>::npos) return address;
  const std::basic_string_view<Char> text = TrimBlanks(entry.substr(colon + 1));
  const uint32_t port = rule == EntryPort::Digits ? DigitsPort(text) : AtoiPort(text);
  if (port == kNoPort) return std::nullopt;
  // Only Atoi can return 0 here, e.g. for "x" or an empty port text, and then the default stays.
  if (port != 0) address.port = static_cast<uint16_t>(port);
  return address;
}

}  // namespace

std::optional<BasicApplianceAddress<char>> ParseApplianceEntry(std::string_view entry, uint16_t defaultPort,
                                                               EntryPort rule) {
  return Parse(entry, defaultPort, rule);
}

std::optional<BasicApplianceAddress<wchar_t>> ParseApplianceEntry(std::wstring_view entry, uint16_t defaultPort,
                                                                  EntryPort rule) {
  return Parse(entry, defaultPort, rule);
}

// True for empty text or text of blanks and tabs only; ":" and "\n" are not blank.
bool IsBlankEntry(std::string_view entry) { return TrimBlanks(entry).empty(); }

bool IsBlankEntry(std::wstring_view entry) { return TrimBlanks(entry).empty(); }
