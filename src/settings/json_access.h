// Typed access to JSON that came from a file. jsoncpp throws when a value has
// an unexpected type (asInt on a string, [] on a number); these helpers check
// first, so a member of the wrong type reads exactly like a missing one and
// writing through them replaces it.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

namespace orvik::settings::json {

// The member of an object, or null when the value is not an object or has no
// such member. Never inserts.
const Json::Value& Member(const Json::Value& object, const char* key);

// Element i of an array, or null when the value is not an array or is too
// short.
const Json::Value& Element(const Json::Value& array, Json::ArrayIndex index);

// The library's integer conversion (numbers truncated toward zero, true = 1),
// 0 for anything missing, of another type or outside the 32-bit range.
int ToInt(const Json::Value& value);
inline int IntMember(const Json::Value& object, const char* key) {
  return ToInt(Member(object, key));
}

// ToInt bounded to lo..hi: a number below lo reads as lo, one above hi as
// hi (a number beyond the 32-bit range as the bound on its side); anything
// that is not a number reads as 0 bounded.
int ToIntIn(const Json::Value& value, int lo, int hi);
inline int IntMemberIn(const Json::Value& object, const char* key, int lo, int hi) {
  return ToIntIn(Member(object, key), lo, hi);
}

// The library's boolean conversion (any non-zero number is true); false for
// anything missing or of another type.
bool ToBool(const Json::Value& value);
inline bool BoolMember(const Json::Value& object, const char* key) {
  return ToBool(Member(object, key));
}

// A string value as UTF-8 ("" for anything that is not a string).
std::string ToText(const Json::Value& value);
inline std::string TextMember(const Json::Value& object, const char* key) {
  return ToText(Member(object, key));
}

// Mutable access that makes the path exist with the right types: a value
// that is not an object (resp. array) is replaced by an empty one.
Json::Value& ObjectMember(Json::Value& object, const char* key);
Json::Value& ArrayMember(Json::Value& object, const char* key);
Json::Value& ObjectElement(Json::Value& array, Json::ArrayIndex index);
Json::Value& ArrayElement(Json::Value& array, Json::ArrayIndex index);
// Makes value an object (resp. array), replacing anything else.
Json::Value& AsObject(Json::Value& value);
Json::Value& AsArray(Json::Value& value);

}  // namespace orvik::settings::json
