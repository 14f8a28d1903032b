#include "devices/macro_image.h"

#include <new>
#include <string>
#include <string_view>

#include "settings/json_access.h"
#include "settings/json_file.h"
#include "settings/macro_store.h"

namespace orvik::devices {
namespace {

namespace json = settings::json;

// A macro file name from the list must stay inside the data folder.
bool IsPlainFileName(const std::string& guid) {
  return !guid.empty() && guid != "." && guid != ".." &&
         guid.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

MacroRecords ReadMacroRecords(const std::filesystem::path& dataFolder) {
  MacroRecords read;
  const Json::Value config = settings::ReadJsonFile(dataFolder / "macro.config");
  const Json::Value& list = json::Member(config, "MacroInfo");
  if (!list.isArray()) return read;
  read.records.reserve(list.size());
  for (const Json::Value& entry : list) {
    read.records.emplace_back();
    // A macro named outside the folder has no events; a missing or empty
    // file is a macro not saved yet. A file that is there but holds no
    // macro that can be read stops the image: sending the macro without its
    // events would make its keys do nothing.
    const std::string guid = json::TextMember(entry, "Guid");
    if (!IsPlainFileName(guid)) continue;
    settings::MacroFileEvents file = settings::ReadMacroFile(dataFolder / (guid + ".mac"));
    if (!file.usable()) return {kMacroFileUnusable, {}};
    read.records.back() = std::move(file.events);
  }
  return read;
}

MacroImage BuildMacroImage(const std::filesystem::path& dataFolder, uint32_t capacity) {
  try {
    // Each file is read once: what is counted is exactly what is laid out.
    MacroRecords read = ReadMacroRecords(dataFolder);
    if (read.result != 0) return {read.result, {}};
    return LayOutEventImage(read.records, capacity);
  } catch (const std::bad_alloc&) {
    return {-1, {}};
  }
}

}  // namespace orvik::devices
