#pragma once

#include <span>

namespace pendra {

struct HtmlEntity {
    const char16_t* reference; // with its ampersand and semicolon
    char16_t codeUnit;
};

// The named character references the decoder knows, in lookup order.
std::span<const HtmlEntity> htmlEntities();

} // namespace pendra
