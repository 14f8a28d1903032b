// The macro image of a device's data folder: the macros its list names,
// read from their files, laid out as one image of event records
// (LayOutEventImage).
#pragma once

#include <cstdint>
#include <filesystem>

#include "devices/device_payloads.h"

namespace orvik::devices {

// The macro image of a data folder: "macro.config" lists the macros
// ("MacroInfo"[i]."Guid"), each macro file Guid + ".mac" holds "Events"
// (read as settings::ReadMacroFile reads it). Every file is read once, so
// what is counted is what is packed. A macro whose file is missing or empty
// (not saved yet) or named outside the folder has no events (its record is
// the 4-byte head); elements of "Events" that are not objects are left out.
// A macro file that is there but cannot be read as a macro (damaged, too
// large, unreadable) stops the image: kMacroFileUnusable, nothing to send,
// rather than the macro without its events. result: 0 with an image to
// send; 0 with an empty image when there is nothing to send (no list, not
// JSON, no macros); -1 when memory for the image runs out; n > 0 when the
// image does not fit: larger than capacity or than the 16-bit length field,
// n = ((total - limit) >> 2) + 1 with limit = min(capacity, 0xFFFF).
inline constexpr int kMacroFileUnusable = -2;
using MacroImage = EventImage;
MacroImage BuildMacroImage(const std::filesystem::path& dataFolder, uint32_t capacity);

// The records BuildMacroImage lays out: one per macro of the list, in its
// order, with the events of the macro's file. result: 0, or
// kMacroFileUnusable (records then empty).
struct MacroRecords {
  int result = 0;
  EventRecords records;
};
MacroRecords ReadMacroRecords(const std::filesystem::path& dataFolder);

}  // namespace orvik::devices
