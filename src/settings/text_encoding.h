// Text of the settings files: strings are UTF-8 inside the program and in the
// files, UTF-16 where they cross a binary interface (the audio chip library).
// Conversions never fail: a byte sequence that is not UTF-8, or a lone UTF-16
// surrogate, becomes U+FFFD, so bad text in a file can never corrupt the text
// around it when the file is written back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvik::settings {

bool IsValidUtf8(std::string_view text);

// Text with every ill-formed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart, the practice Unicode recommends).
std::string SanitizeUtf8(std::string_view text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Text (made UTF-8 as SanitizeUtf8 does) without control characters (C0,
// DEL, C1) and without the invisible characters that set the direction of
// text (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069): what a name
// shown to the user may hold.
std::string WithoutHiddenControls(std::string_view text);

// The number of characters (code points) of UTF-8 text; each ill-formed
// sequence counts as one.
size_t CodePointCount(std::string_view text);

// Whether text is empty or only ASCII white space (a name the user cannot
// see).
bool IsBlank(std::string_view text);

// Whether two names are the same to the user: equal when ASCII letters are
// compared without regard to their case (other bytes must be equal).
bool SameName(std::string_view a, std::string_view b);

}  // namespace orvik::settings
