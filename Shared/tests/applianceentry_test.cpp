/*
 * Checks ParseApplianceEntry under both port rules, on narrow input and on wide input widened from
 * the same bytes, and checks IsBlankEntry on both widths. Each row of the table gives the port
 * expected under each rule, or kBad where no address should come out, and the host expected
 * whenever one does.
 */
#include <gtest/gtest.h>

#include <string>

#include "ApplianceEntry.h"

namespace {

// No row names this port, so an equal result can only come from the default.
constexpr uint16_t kDefault = 139;
// This lies outside the uint16_t range, so it can never match a parsed port.
constexpr int kBad = -1;  // no usable address

TEST(ApplianceEntry, HostAndPortUnderBothRules) {
  struct Row {
    const char* entry;
    int digits;  // port under EntryPort::Digits, or kBad
    int atoi;    // port under EntryPort::Atoi, or kBad
    // The host is empty in rows that are rejected under both rules, and it is only compared when a
    // value comes out.
    const char* host;
  } rows[] = {
      {"10.0.0.1", kDefault, kDefault, "10.0.0.1"},
      {"filter.example:8080", 8080, 8080, "filter.example"},
      {"10.0.0.1:1", 1, 1, "10.0.0.1"},
      {"10.0.0.1:65535", 65535, 65535, "10.0.0.1"},
      {"10.0.0.1:00080", 80, 80, "10.0.0.1"},
      {"10.0.0.1:0", kBad, kDefault, "10.0.0.1"},
      {"10.0.0.1:", kBad, kDefault, "10.0.0.1"},
      {"10.0.0.1:x", kBad, kDefault, "10.0.0.1"},
      {"10.0.0.1:80x", kBad, 80, "10.0.0.1"},
      {"10.0.0.1:80:90", kBad, 80, "10.0.0.1"},
      {"10.0.0.1:+81", kBad, 81, "10.0.0.1"},
      {"10.0.0.1:-0", kBad, kDefault, "10.0.0.1"},
      {"10.0.0.1:-80", kBad, kBad, ""},
      {"10.0.0.1:65536", kBad, kBad, ""},
      {"10.0.0.1:65537", kBad, kBad, ""},  // not port 1
      {"10.0.0.1:80800", kBad, kBad, ""},  // a mistyped 8080, not port 15264
      {"10.0.0.1:99999", kBad, kBad, ""},
      {"127.0.0.1:109173", kBad, kBad, ""},  // not port 43637
      {"10.0.0.1:99999999999999999999", kBad, kBad, ""},
      {":8080", kBad, kBad, ""},
      {":", kBad, kBad, ""},
      {"", kBad, kBad, ""},
      // Blanks and tabs around host and port are no part of them.
      {" filter2.example.com", kDefault, kDefault, "filter2.example.com"},
      {"\t10.1.2.3 \t", kDefault, kDefault, "10.1.2.3"},
      {"  filter.example : 8080\t", 8080, 8080, "filter.example"},
      {"filter.example:\t80 ", 80, 80, "filter.example"},
      {"filter.example: ", kBad, kDefault, "filter.example"},
      {"filter.example:8 0", kBad, 8, "filter.example"},
      {"filter two", kDefault, kDefault, "filter two"},  // inside the host it stays
      {"\n10.1.2.3", kDefault, kDefault, "\n10.1.2.3"},   // only blanks and tabs go
      {" \t:80", kBad, kBad, ""},
      {" \t ", kBad, kBad, ""},
  };
  for (const Row& row : rows) {
    // Every row runs under both rules, so each row checks both of its port columns.
    for (const EntryPort rule : {EntryPort::Digits, EntryPort::Atoi}) {
      const int port = rule == EntryPort::Digits ? row.digits : row.atoi;
      SCOPED_TRACE(std::string(row.entry) + (rule == EntryPort::Digits ? " (digits)" : " (atoi)"));
      const auto narrow = ParseApplianceEntry(std::string_view(row.entry), kDefault, rule);
      const std::string text(row.entry);
      // Each char becomes a wchar_t of the same value, which keeps these ASCII entries unchanged.
      const auto wide = ParseApplianceEntry(std::wstring(text.begin(), text.end()), kDefault, rule);
      // These are asserted before the host and port are read, so an empty optional is never
      // dereferenced.
      ASSERT_EQ(narrow.has_value(), port != kBad);
      ASSERT_EQ(wide.has_value(), port != kBad);
      if (port == kBad) continue;
      EXPECT_EQ(narrow->host, row.host);
      EXPECT_EQ(narrow->port, port);
      const std::string host(row.host);
      EXPECT_EQ(wide->host, std::wstring(host.begin(), host.end()));
      EXPECT_EQ(wide->port, port);
    }
  }
}

TEST(ApplianceEntry, BlankEntries) {
  for (const char* entry : {"", " ", "\t \t"}) {
    EXPECT_TRUE(IsBlankEntry(std::string_view(entry))) << entry;
    const std::string text(entry);
    EXPECT_TRUE(IsBlankEntry(std::wstring(text.begin(), text.end()))) << entry;
  }
  // ":" yields no address yet is not blank, and "\n" is not blank, because only spaces and tabs
  // are trimmed.
  for (const char* entry : {" a ", ":", "\n"}) EXPECT_FALSE(IsBlankEntry(std::string_view(entry))) << entry;
}

}  // namespace
