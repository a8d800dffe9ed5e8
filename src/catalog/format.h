// Counts, sizes and durations as the window shows them. Each gives empty text
// for an empty value (an empty sum from the catalogue, say).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace catalog {

std::string Fn_FormatComma(int64_t checkvalue);
std::string Fn_FormatComma(std::optional<int64_t> checkvalue);
std::string Fn_FormatSize(int64_t size);
std::string Fn_FormatSize(double size);
std::string Fn_FormatSize(std::optional<int64_t> size);
std::string Fn_FormatSize(std::optional<double> size);
std::string Fn_FormatTinme(int64_t int_time);
std::string Fn_FormatTinme(std::optional<int64_t> int_time);

}  // namespace catalog
