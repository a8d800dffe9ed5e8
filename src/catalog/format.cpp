#include "catalog/format.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace catalog {

std::string local_time_text(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

namespace {

// Inserts "," between groups of three digits of the integer part of `digits`
// (which may carry a leading "-" and a fraction).
std::string group(const std::string& digits) {
  size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
  size_t end = digits.find('.');
  if (end == std::string::npos) end = digits.size();
  std::string out = digits.substr(0, start);
  size_t n = end - start;
  for (size_t i = 0; i < n; ++i) {
    out += digits[start + i];
    size_t left = n - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  out += digits.substr(end);
  return out;
}

std::string one_decimal(double q) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", q);  // correctly rounded, ties to even
  return group(buf);
}

// The fewest digits that read back as the same value, in fixed notation (no
// exponent), at least one after the point.
std::string shortest(double v) {
  char buf[512];  // room for the longest fixed form of a double
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return group(s);
}

std::string scaled(double size, bool is_integer, const std::string& int_text) {
  const double kb = static_cast<double>(OneKB), mb = static_cast<double>(OneMB),
               gb = static_cast<double>(OneGB), tb = static_cast<double>(OneTB),
               pb = static_cast<double>(OnePB);
  if (size >= mb && size < gb) return one_decimal(size / mb) + "M";
  if (size >= kb && size < mb) return one_decimal(size / kb) + "K";
  if (size < kb) return (is_integer ? int_text : shortest(size)) + " B";
  if (size < tb) return one_decimal(size / gb) + "G";
  if (size < pb) return one_decimal(size / tb) + "T";
  return one_decimal(size / pb) + "P";
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when there is
// none: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8_sequence(std::string_view s) {
  auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto tail = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char b = byte(0);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return tail(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (s.size() < 2) return 0;
    const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    return byte(1) >= lo && byte(1) <= hi && tail(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (s.size() < 2) return 0;
    const unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    return byte(1) >= lo && byte(1) <= hi && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string legible(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t n = utf8_sequence(text);
    if (n > 0) {
      out.append(text.substr(0, n));
    } else {
      const auto b = static_cast<unsigned char>(text[0]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
      n = 1;
    }
    text.remove_prefix(n);
  }
  return out;
}

std::string Fn_FormatComma(int64_t checkvalue) { return group(std::to_string(checkvalue)); }

std::string Fn_FormatComma(std::optional<int64_t> checkvalue) {
  return checkvalue ? Fn_FormatComma(*checkvalue) : std::string();
}

std::string Fn_FormatSize(int64_t size) {
  return scaled(static_cast<double>(size), true, Fn_FormatComma(size));
}

std::string Fn_FormatSize(double size) { return scaled(size, false, {}); }

std::string Fn_FormatSize(std::optional<int64_t> size) { return size ? Fn_FormatSize(*size) : std::string(); }

std::string Fn_FormatSize(std::optional<double> size) { return size ? Fn_FormatSize(*size) : std::string(); }

std::string Fn_FormatTinme(int64_t t) {
  int64_t h = t / 3600;
  int64_t m = (t % 3600) / 60;
  int64_t s = (t % 3600) % 60;
  std::string out;
  if (h > 0) out = std::to_string(h) + "小时";
  if (m > 0 || h > 0) {
    // A whole hour with no minutes keeps the same shape: "1小时0分5秒(3,605秒)".
    out += std::to_string(m) + "分" + std::to_string(s) + "秒(" + Fn_FormatComma(t) + "秒)";
    return out;
  }
  return std::to_string(t) + "秒";
}

std::string Fn_FormatTinme(std::optional<int64_t> t) { return t ? Fn_FormatTinme(*t) : std::string(); }

}  // namespace catalog
