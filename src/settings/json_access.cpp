/*
 * Reads and writes jsoncpp values so that a wrong type never throws. The const readers return one
 * shared null for a missing member, an out-of-range element or a value of another type, and the
 * To* conversions turn it into 0, false or "". The mutable helpers replace a value of the wrong
 * type with an empty object or array, so the container they return can always be indexed.
 */
#include "settings/json_access.h"

#include <climits>
#include <cmath>

#include "settings/text_encoding.h"

namespace orvik::settings::json {
namespace {

// A function-local static handed out by reference, so readers can chain, as in Member(Member(root,
// "a"), "b"), without copies.
const Json::Value& Null() {
  static const Json::Value null;
  return null;
}

}  // namespace

const Json::Value& Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return Null();
  // find takes the key with its length and never inserts, unlike operator[].
  const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
  return found != nullptr ? *found : Null();
}

const Json::Value& Element(const Json::Value& array, Json::ArrayIndex index) {
  if (!array.isArray() || index >= array.size()) return Null();
  return array[index];
}

int ToInt(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
      // A whole number outside the int range, e.g. 3000000000, reads as 0.
      return value.isInt() ? value.asInt() : 0;
    case Json::realValue: {
      double d = value.asDouble();
      // The bounds are one beyond the int range because the cast truncates toward zero:
      // 2147483647.9 still converts to INT_MAX, while 2147483648.0 reads as 0.
      if (!std::isfinite(d) || d <= static_cast<double>(INT_MIN) - 1.0 ||
          d >= static_cast<double>(INT_MAX) + 1.0) {
        return 0;
      }
      return static_cast<int>(d);
    }
    case Json::booleanValue:
      return value.asBool() ? 1 : 0;
    default:
      return 0;
  }
}

int ToIntIn(const Json::Value& value, int lo, int hi) {
  int n = 0;
  // Numbers are bounded before ToInt so that an out-of-range value reaches its bound, not 0. With
  // lo 0 and hi 3: 7 gives 3, 2.7 gives 2, and a string gives ToInt's 0 bounded to 0.
  if (value.isNumeric() && !value.isBool()) {
    const double d = value.asDouble();
    if (std::isnan(d)) {
      n = 0;
    } else if (d <= static_cast<double>(lo)) {
      return lo;
    } else if (d >= static_cast<double>(hi)) {
      return hi;
    } else {
      n = ToInt(value);
    }
  } else {
    n = ToInt(value);
  }
  return n < lo ? lo : (n > hi ? hi : n);
}

bool ToBool(const Json::Value& value) {
  switch (value.type()) {
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return value.asBool();
    default:
      return false;
  }
}

std::string ToText(const Json::Value& value) {
  if (!value.isString()) return {};
  const char* begin = nullptr;
  const char* end = nullptr;
  // getString gives both ends, so the length comes from the stored string rather than from a
  // terminating NUL.
  if (!value.getString(&begin, &end) || begin == nullptr) return {};
  return SanitizeUtf8(std::string_view(begin, static_cast<size_t>(end - begin)));
}

Json::Value& AsObject(Json::Value& value) {
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  return value;
}

Json::Value& AsArray(Json::Value& value) {
  if (!value.isArray()) value = Json::Value(Json::arrayValue);
  return value;
}

Json::Value& ObjectMember(Json::Value& object, const char* key) {
  // On a non-const object, operator[] inserts a null member when the key is missing; the outer
  // AsObject then turns that member, or any non-object already there, into {}.
  return AsObject(AsObject(object)[key]);
}

Json::Value& ArrayMember(Json::Value& object, const char* key) {
  return AsArray(AsObject(object)[key]);
}

Json::Value& ObjectElement(Json::Value& array, Json::ArrayIndex index) {
  // On a non-const array, operator[] grows the array with nulls up to index, so element 5 of a
  // two-element array gives six elements.
  return AsObject(AsArray(array)[index]);
}

Json::Value& ArrayElement(Json::Value& array, Json::ArrayIndex index) {
  return AsArray(AsArray(array)[index]);
}

}  // namespace orvik::settings::json
