/*
 * Checks the text formatters for counts, byte sizes and durations, and the escaping that turns a
 * byte string into displayable text. The first table runs one value through all three number
 * formatters, so the limits where units change can be compared side by side. Missing values, and
 * floating-point values given to the count and duration formatters, are expected to yield empty
 * text instead of an error. The escaping test goes through UTF-8 edge cases and then every single
 * byte.
 */
#include "catalog/format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

using namespace catalog;

// Hours are the largest duration unit: 86461 = 24 × 3600 + 61 gives 24 hours, 1 minute, 1 second,
// not a day. From 60 seconds on, the total follows in brackets.
TEST(Format, IntegersGiveCommaSizeAndDuration) {
  // A null `time` leaves the duration of that row unchecked; the negative rows use this.
  struct Row {
    int64_t v;
    const char *comma, *size, *time;
  };
  // The size unit is chosen before rounding: 1048575 is below 1048576, so it stays in K and prints
  // as "1,024.0K". Exact ties go to the even digit: 1280 / 1024 = 1.25 gives "1.2K", 1792 / 1024 =
  // 1.75 gives "1.8K". P is the last unit, and negative values stay in bytes.
  const Row rows[] = {
      {0, "0", "0 B", "0秒"},
      {59, "59", "59 B", "59秒"},
      {60, "60", "60 B", "1分0秒(60秒)"},
      {1023, "1,023", "1,023 B", "17分3秒(1,023秒)"},
      {1024, "1,024", "1.0K", "17分4秒(1,024秒)"},
      {1280, "1,280", "1.2K", "21分20秒(1,280秒)"},
      {1536, "1,536", "1.5K", "25分36秒(1,536秒)"},
      {1792, "1,792", "1.8K", "29分52秒(1,792秒)"},
      {3599, "3,599", "3.5K", "59分59秒(3,599秒)"},
      {3661, "3,661", "3.6K", "1小时1分1秒(3,661秒)"},
      {86461, "86,461", "84.4K", "24小时1分1秒(86,461秒)"},
      {1048575, "1,048,575", "1,024.0K", "291小时16分15秒(1,048,575秒)"},
      {1048576, "1,048,576", "1.0M", "291小时16分16秒(1,048,576秒)"},
      {1000000000, "1,000,000,000", "953.7M", "277777小时46分40秒(1,000,000,000秒)"},
      {1073741824, "1,073,741,824", "1.0G", "298261小时37分4秒(1,073,741,824秒)"},
      {1000000000000000, "1,000,000,000,000,000", "909.5T", "277777777777小时46分40秒(1,000,000,000,000,000秒)"},
      {int64_t{1} << 60, "1,152,921,504,606,846,976", "1,024.0P",
       "320255973501901小时56分16秒(1,152,921,504,606,846,976秒)"},
      {-5, "-5", "-5 B", nullptr},
      {-2048, "-2,048", "-2,048 B", nullptr},
      {-1048576, "-1,048,576", "-1,048,576 B", nullptr},
      {61, "61", "61 B", "1分1秒(61秒)"},
      {7265, "7,265", "7.1K", "2小时1分5秒(7,265秒)"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Fn_FormatComma(r.v), r.comma) << r.v;
    EXPECT_EQ(Fn_FormatSize(r.v), r.size) << r.v;
    if (r.time) {
      EXPECT_EQ(Fn_FormatTinme(r.v), r.time) << r.v;
    }
  }
}

TEST(Format, FloatsAndEmptyValues) {
  EXPECT_EQ(Fn_FormatSize(1536.0), "1.5K");
  // A double keeps one decimal even in bytes, while the integer 59 prints as "59 B".
  EXPECT_EQ(Fn_FormatSize(512.5), "512.5 B");
  EXPECT_EQ(Fn_FormatSize(100.0), "100.0 B");
  EXPECT_EQ(Fn_FormatSize(std::optional<int64_t>{}), "");
  EXPECT_EQ(Fn_FormatComma(std::optional<int64_t>{}), "");
  EXPECT_EQ(Fn_FormatTinme(std::optional<int64_t>{}), "");
  EXPECT_EQ(Fn_FormatSize(std::optional<double>{}), "");
  EXPECT_EQ(Fn_FormatSize(std::optional<int64_t>{2048}), "2.0K");
  // Unit boundaries
  EXPECT_EQ(Fn_FormatSize(int64_t{1073741823}), "1,024.0M");
  EXPECT_EQ(Fn_FormatSize(1048575.0), "1,024.0K");
  EXPECT_EQ(Fn_FormatSize(-1.5e12), "-1,500,000,000,000.0 B");
  // Counts and durations must be whole numbers.
  EXPECT_EQ(Fn_FormatComma(1536.0), "");
  // The argument's type decides, not its value: 5.0 is whole and still gives empty text.
  EXPECT_EQ(Fn_FormatTinme(5.0), "");
}

TEST(Format, EveryIntegerTypeFormatsAsItsValue) {
  EXPECT_EQ(Fn_FormatComma(1234), "1,234");
  EXPECT_EQ(Fn_FormatComma(size_t{1234567}), "1,234,567");
  EXPECT_EQ(Fn_FormatSize(1536), "1.5K");
  // A narrow signed type must keep its sign when widened.
  EXPECT_EQ(Fn_FormatSize(short{-5}), "-5 B");
  EXPECT_EQ(Fn_FormatTinme(75), "1分15秒(75秒)");
  // 7205 = 2 × 3600 + 5: the zero minutes stay in the text between hours and seconds.
  EXPECT_EQ(Fn_FormatTinme(7205u), "2小时0分5秒(7,205秒)");
}

TEST(Format, LegibleKeepsValidUtf8AndEscapesEveryOtherByte) {
  // A broken sequence is escaped byte by byte, and reading goes on with the next byte. In E4 B8
  // "x" both lead bytes are escaped, yet the "x" after them survives.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain.txt", "plain.txt"},
      {"中文 目录", "中文 目录"},
      {"caf\xC3\xA9", "café"},
      {"\xF0\x9F\x93\x82x", "📂x"},                              // four bytes, above the BMP
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                  // U+10FFFF, the last code point
      {"a\xFF", "a\\xFF"},
      {"caf\xE9", "caf\\xE9"},                                   // Latin-1
      {"\x80", "\\x80"},                                         // a lone continuation byte
      {"b\xC3", "b\\xC3"},                                       // cut off at the end
      {"\xE4\xB8", "\\xE4\\xB8"},
      {"\xE4\xB8x", "\\xE4\\xB8x"},                              // cut off before a plain byte
      {"\xE4\xB8\xAD\xFF\xE6\x96\x87", "中\\xFF文"},
      {"\xC0\x80", "\\xC0\\x80"},                                // overlong NUL
      {"\xC1\xBF", "\\xC1\\xBF"},
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},                       // overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                       // a surrogate
      {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},              // overlong four bytes
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},              // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
      {"a\\xFF", "a\\xFF"},  // a literal backslash escape looks the same: rows keep their bytes
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(legible(in), want) << want;
  // Every single byte comes out as itself (ASCII) or as its escape.
  for (int b = 0; b < 256; ++b) {
    // The count-and-character constructor makes a one-byte string even for byte 0, where a C
    // string would be empty.
    std::string in(1, static_cast<char>(b));
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\x%02X", b);
    // Below 0x80 the byte is unchanged, control characters included.
    EXPECT_EQ(legible(in), b < 0x80 ? in : std::string(esc)) << b;
  }
}
