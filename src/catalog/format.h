// Counts, sizes and durations as the window shows them. Each gives empty text
// for a value of another kind: an empty value (an empty sum from the
// catalogue, say), or a floating-point number where only integers count.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catalog {

inline constexpr int64_t OneKB = 1024;
inline constexpr int64_t OneMB = OneKB * OneKB;
inline constexpr int64_t OneGB = OneMB * OneKB;
inline constexpr int64_t OneTB = OneGB * OneKB;
inline constexpr int64_t OnePB = OneTB * OneKB;
inline constexpr int64_t OneEB = OnePB * OneKB;

// Local time now in the strftime format `format`.
std::string local_time_text(const char* format = "%Y-%m-%d %H:%M:%S");

std::string Fn_FormatComma(int64_t checkvalue);
std::string Fn_FormatComma(std::optional<int64_t> checkvalue);
std::string Fn_FormatSize(int64_t size);
std::string Fn_FormatSize(double size);
std::string Fn_FormatSize(std::optional<int64_t> size);
std::string Fn_FormatSize(std::optional<double> size);
std::string Fn_FormatTinme(int64_t int_time);
std::string Fn_FormatTinme(std::optional<int64_t> int_time);

// A text as the window shows it. File names are bytes, Tk draws only UTF-8:
// it would show a name that is not valid UTF-8 blank or as Latin-1. Valid
// UTF-8 stays as it is; each byte outside a valid sequence becomes the four
// characters \xHH. The result is for the eye only, so every list keeps the
// exact bytes of what a row stands for beside the row and acts on those.
std::string legible(std::string_view text);

// Every integer type formats as int64_t (without these an int would be
// ambiguous between the integer and floating-point forms).
template <std::integral T>
std::string Fn_FormatComma(T v) {
  return Fn_FormatComma(static_cast<int64_t>(v));
}
template <std::integral T>
std::string Fn_FormatSize(T v) {
  return Fn_FormatSize(static_cast<int64_t>(v));
}
template <std::integral T>
std::string Fn_FormatTinme(T v) {
  return Fn_FormatTinme(static_cast<int64_t>(v));
}
// A count or a duration must be whole: a floating-point one gives empty text.
template <std::floating_point T>
std::string Fn_FormatComma(T) {
  return {};
}
template <std::floating_point T>
std::string Fn_FormatTinme(T) {
  return {};
}

}  // namespace catalog
