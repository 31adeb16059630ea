// The word lists the generator builds names and street addresses from:
// common US first names and surnames, street names, street suffixes and
// unit designators. Constant data; every word is at most 12 characters, so
// that a composed name or address fits in 30 characters.
#pragma once

#include <span>
#include <string_view>

namespace addrgen {

std::span<const std::string_view> firstNames();
std::span<const std::string_view> lastNames();
std::span<const std::string_view> streetNames();
std::span<const std::string_view> streetSuffixes();
std::span<const std::string_view> streetDirections();
std::span<const std::string_view> unitDesignators();

}  // namespace addrgen
