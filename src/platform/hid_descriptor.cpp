#include "platform/hid_descriptor.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>

// Choices this parser makes where devices and descriptors leave room:
// - A Logical or Physical Maximum written in a 1- or 2-byte item is read as
//   unsigned when the matching minimum is not negative and the signed reading
//   would be negative (devices write Logical Maximum 255 as 25 FF).
// - A 1- or 2-byte usage takes the usage page in effect where the usage item
//   appears; a 4-byte usage carries its own page in the high 16 bits.
// - Within a delimiter set only the first usage counts; the others are aliases.
// - A Variable item with more fields than usages repeats the last usage: a
//   single usage's capability grows to cover the extra fields, a range is
//   followed by one capability for the range's last usage.
// - Each usage or usage range of an Array item becomes one button capability
//   sharing the item's fields. Its logicalMin..logicalMax are the field values
//   that select its usages (usageMax - usageMin == logicalMax - logicalMin);
//   usages no field value in the item's logical range can select are dropped.
//   A field value of 0 never selects a usage.
// - GetUsages matches the usage page exactly; MaxUsageListLength treats page 0
//   as every page.
// - A descriptor without any top-level collection is rejected, as is one that
//   numbers some reports but has main items before its first Report ID.

namespace orvik::platform {
namespace {

constexpr size_t kTypeCount = 3;
constexpr size_t kMaxPushDepth = 16;
constexpr uint64_t kMaxReportBits = (4096 - 1) * 8;  // 4096-byte reports, id byte included
constexpr uint32_t kMaxFieldBits = 32;
constexpr uint32_t kMax16 = 0xFFFF;

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : uint8_t {
  kInput = 0x8,
  kOutput = 0x9,
  kCollection = 0xA,
  kFeature = 0xB,
  kEndCollection = 0xC
};
enum GlobalTag : uint8_t {
  kUsagePage = 0x0,
  kLogicalMin = 0x1,
  kLogicalMax = 0x2,
  kPhysicalMin = 0x3,
  kPhysicalMax = 0x4,
  kUnitExponent = 0x5,
  kUnit = 0x6,
  kReportSize = 0x7,
  kReportId = 0x8,
  kReportCount = 0x9,
  kPush = 0xA,
  kPop = 0xB
};
enum LocalTag : uint8_t { kUsage = 0x0, kUsageMin = 0x1, kUsageMax = 0x2, kDelimiter = 0xA };

constexpr uint32_t kFlagConstant = 1u << 0;
constexpr uint32_t kFlagVariable = 1u << 1;
constexpr uint32_t kFlagRelative = 1u << 2;
constexpr uint32_t kFlagNullState = 1u << 6;

constexpr uint8_t kLongItemPrefix = 0xFE;

// A short item's data as written: little-endian, `size` bytes.
struct ItemData {
  uint32_t raw = 0;
  uint8_t size = 0;

  int32_t Signed() const {
    switch (size) {
      case 1:
        return static_cast<int8_t>(raw);
      case 2:
        return static_cast<int16_t>(raw);
      case 4:
        return static_cast<int32_t>(raw);
      default:
        return 0;
    }
  }
};

struct Extent {
  int32_t min = 0;
  int32_t max = 0;
};

Extent ResolveExtent(ItemData min, ItemData max) {
  Extent e{min.Signed(), max.Signed()};
  if (e.min >= 0 && e.max < 0 && max.size < 4) e.max = static_cast<int32_t>(max.raw);
  return e;
}

struct Globals {
  uint16_t usagePage = 0;
  ItemData logicalMin, logicalMax, physicalMin, physicalMax;
  uint32_t unitExponent = 0;
  uint32_t unit = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint8_t reportId = 0;
};

struct UsageSpan {
  uint16_t page = 0;
  uint16_t min = 0;
  uint16_t max = 0;
  bool isRange = false;

  uint32_t Count() const { return uint32_t{max} - min + 1; }
};

// A run of consecutive fields of a Variable item that share one capability.
struct FieldRun {
  UsageSpan usages;
  uint32_t bitOffset = 0;
  uint32_t fields = 0;
};

size_t Index(HidReportType type) {
  return static_cast<size_t>(type);
}
bool ValidType(HidReportType type) {
  return Index(type) < kTypeCount;
}

uint32_t FieldMask(uint32_t bits) {
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Reads the field at bitOffset (counted from the byte after the report id),
// little-endian across byte boundaries. False when it does not lie wholly
// inside the report.
bool ReadField(const uint8_t* report, size_t reportLength, uint64_t bitOffset, uint32_t bitSize,
               uint32_t* value) {
  if (bitSize == 0 || bitSize > kMaxFieldBits) return false;
  const uint64_t first = 1 + bitOffset / 8;
  const uint64_t last = 1 + (bitOffset + bitSize - 1) / 8;
  if (last >= reportLength) return false;
  uint64_t acc = 0;
  for (uint64_t i = first; i <= last; ++i) acc |= uint64_t{report[i]} << (8 * (i - first));
  *value = static_cast<uint32_t>(acc >> (bitOffset % 8)) & FieldMask(bitSize);
  return true;
}

int64_t SignExtend(uint32_t raw, uint32_t bits) {
  if (bits == 0 || bits >= 32) return static_cast<int32_t>(raw);
  const uint32_t sign = 1u << (bits - 1);
  return (raw & sign) ? int64_t{raw} - (int64_t{1} << bits) : int64_t{raw};
}

// A field's value as the descriptor means it: signed when the logical range
// reaches below zero, unsigned otherwise.
int64_t FieldValue(uint32_t raw, uint32_t bits, int32_t logicalMin) {
  return logicalMin < 0 ? SignExtend(raw, bits) : int64_t{raw};
}

// What the accessors return for a report type outside Input..Feature.
template <typename T>
const std::vector<T>& Empty() {
  static const std::vector<T> empty;
  return empty;
}

}  // namespace

class HidDescriptorParser {
 public:
  bool Parse(const uint8_t* data, size_t size, std::vector<HidCollectionDescriptor>* out);

 private:
  struct Node {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
  };
  struct Collection {
    HidCollectionDescriptor desc;
    std::vector<Node> nodes;
    std::array<std::bitset<256>, kTypeCount> reportIds;
    std::array<uint32_t, kTypeCount> dataIndices{};
  };

  bool OnMain(uint8_t tag, ItemData item);
  bool OnGlobal(uint8_t tag, ItemData item);
  bool OnLocal(uint8_t tag, ItemData item);
  bool OnCollection();
  bool OnReport(HidReportType type, uint32_t flags);
  bool AddArray(HidReportType type, uint32_t flags, uint32_t bitOffset);
  bool AddVariable(HidReportType type, uint32_t flags, uint32_t bitOffset);
  std::vector<FieldRun> VariableRuns(uint32_t bitOffset) const;
  bool TakeDataIndices(HidReportType type, uint32_t count, uint16_t* min, uint16_t* max);
  template <typename Cap>
  void FillCommon(const UsageSpan& usages, uint32_t flags, Cap* cap) const;
  bool AddUsageRange();
  void ClearLocals();
  bool Finish(std::vector<HidCollectionDescriptor>* out);

  Globals globals_;
  std::vector<Globals> pushed_;

  // Locals, cleared after every main item.
  std::vector<UsageSpan> usages_;
  std::optional<ItemData> usageMin_, usageMax_;
  std::optional<size_t> delimiterStart_;

  std::vector<Collection> collections_;
  std::vector<uint16_t> open_;  // link-collection nodes of the open collections
  std::array<std::array<uint32_t, 256>, kTypeCount> reportBits_{};
  bool sawReportId_ = false;
  bool usedUnnumbered_ = false;
};

bool HidDescriptorParser::Parse(const uint8_t* data, size_t size,
                                std::vector<HidCollectionDescriptor>* out) {
  if (data == nullptr && size > 0) return false;
  size_t pos = 0;
  while (pos < size) {
    const uint8_t prefix = data[pos];
    if (prefix == kLongItemPrefix) {
      // Long items carry no meaning for reports; skip them whole.
      if (size - pos < 3 || size - pos - 3 < data[pos + 1]) return false;
      pos += 3 + size_t{data[pos + 1]};
      continue;
    }
    ItemData item;
    item.size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (size - pos - 1 < item.size) return false;
    for (uint8_t i = 0; i < item.size; ++i) item.raw |= uint32_t{data[pos + 1 + i]} << (8 * i);
    pos += 1 + size_t{item.size};

    const uint8_t tag = prefix >> 4;
    bool ok = true;
    switch ((prefix >> 2) & 3) {
      case kMain:
        ok = OnMain(tag, item);
        break;
      case kGlobal:
        ok = OnGlobal(tag, item);
        break;
      case kLocal:
        ok = OnLocal(tag, item);
        break;
      default:
        break;  // reserved item type
    }
    if (!ok) return false;
  }
  return Finish(out);
}

bool HidDescriptorParser::OnMain(uint8_t tag, ItemData item) {
  bool ok = true;
  switch (tag) {
    case kInput:
      ok = OnReport(HidReportType::Input, item.raw);
      break;
    case kOutput:
      ok = OnReport(HidReportType::Output, item.raw);
      break;
    case kFeature:
      ok = OnReport(HidReportType::Feature, item.raw);
      break;
    case kCollection:
      ok = OnCollection();
      break;
    case kEndCollection:
      if (open_.empty()) return false;
      open_.pop_back();
      break;
    default:
      break;
  }
  ClearLocals();
  return ok;
}

bool HidDescriptorParser::OnGlobal(uint8_t tag, ItemData item) {
  switch (tag) {
    case kUsagePage:
      globals_.usagePage = static_cast<uint16_t>(item.raw);
      break;
    case kLogicalMin:
      globals_.logicalMin = item;
      break;
    case kLogicalMax:
      globals_.logicalMax = item;
      break;
    case kPhysicalMin:
      globals_.physicalMin = item;
      break;
    case kPhysicalMax:
      globals_.physicalMax = item;
      break;
    case kUnitExponent:
      globals_.unitExponent = item.raw;
      break;
    case kUnit:
      globals_.unit = item.raw;
      break;
    case kReportSize:
      globals_.reportSize = item.raw;
      break;
    case kReportCount:
      globals_.reportCount = item.raw;
      break;
    case kReportId:
      if (item.raw == 0 || item.raw > 0xFF) return false;
      globals_.reportId = static_cast<uint8_t>(item.raw);
      sawReportId_ = true;
      break;
    case kPush:
      if (pushed_.size() >= kMaxPushDepth) return false;
      pushed_.push_back(globals_);
      break;
    case kPop:
      if (pushed_.empty()) return false;
      globals_ = pushed_.back();
      pushed_.pop_back();
      break;
    default:
      break;
  }
  return true;
}

bool HidDescriptorParser::OnLocal(uint8_t tag, ItemData item) {
  switch (tag) {
    case kUsage: {
      UsageSpan span;
      span.page = item.size == 4 ? static_cast<uint16_t>(item.raw >> 16) : globals_.usagePage;
      span.min = span.max = static_cast<uint16_t>(item.raw);
      usages_.push_back(span);
      break;
    }
    case kUsageMin:
      usageMin_ = item;
      return AddUsageRange();
    case kUsageMax:
      usageMax_ = item;
      return AddUsageRange();
    case kDelimiter:
      if (item.raw == 1 && !delimiterStart_) {
        delimiterStart_ = usages_.size();
      } else if (item.raw == 0 && delimiterStart_) {
        if (usages_.size() > *delimiterStart_ + 1) usages_.resize(*delimiterStart_ + 1);
        delimiterStart_.reset();
      }
      break;
    default:
      break;  // designators and strings do not affect reports
  }
  return true;
}

// Forms a usage range once both ends have been seen (in either order).
bool HidDescriptorParser::AddUsageRange() {
  if (!usageMin_ || !usageMax_) return true;
  UsageSpan span;
  span.page =
      usageMin_->size == 4 ? static_cast<uint16_t>(usageMin_->raw >> 16) : globals_.usagePage;
  span.min = static_cast<uint16_t>(usageMin_->raw);
  span.max = static_cast<uint16_t>(usageMax_->raw);
  span.isRange = true;
  usageMin_.reset();
  usageMax_.reset();
  if (span.min > span.max) return false;
  usages_.push_back(span);
  return true;
}

void HidDescriptorParser::ClearLocals() {
  usages_.clear();
  usageMin_.reset();
  usageMax_.reset();
  delimiterStart_.reset();
}

bool HidDescriptorParser::OnCollection() {
  Node node{globals_.usagePage, 0};
  if (!usages_.empty()) node = {usages_.front().page, usages_.front().min};
  if (open_.empty()) {
    collections_.emplace_back();
    collections_.back().nodes.push_back(node);
    open_.push_back(0);
    return true;
  }
  auto& nodes = collections_.back().nodes;
  if (nodes.size() >= kMax16) return false;
  nodes.push_back(node);
  open_.push_back(static_cast<uint16_t>(nodes.size() - 1));
  return true;
}

bool HidDescriptorParser::OnReport(HidReportType type, uint32_t flags) {
  if (open_.empty()) return false;
  const uint64_t bits = uint64_t{globals_.reportSize} * globals_.reportCount;
  if (bits == 0) return true;
  const bool constant = (flags & kFlagConstant) != 0;
  if (!constant && globals_.reportSize > kMaxFieldBits) return false;

  uint32_t& used = reportBits_[Index(type)][globals_.reportId];
  if (used + bits > kMaxReportBits) return false;
  const uint32_t bitOffset = used;
  used += static_cast<uint32_t>(bits);
  collections_.back().reportIds[Index(type)].set(globals_.reportId);
  if (globals_.reportId == 0) usedUnnumbered_ = true;

  if (constant) return true;  // padding: takes room, carries no controls
  if (!(flags & kFlagVariable)) return AddArray(type, flags, bitOffset);
  return AddVariable(type, flags, bitOffset);
}

bool HidDescriptorParser::TakeDataIndices(HidReportType type, uint32_t count, uint16_t* min,
                                          uint16_t* max) {
  uint32_t& next = collections_.back().dataIndices[Index(type)];
  if (count == 0 || next + uint64_t{count} > kMax16 + 1) return false;
  *min = static_cast<uint16_t>(next);
  *max = static_cast<uint16_t>(next + count - 1);
  next += count;
  return true;
}

// The fields every capability shares: usages, report and link collection.
template <typename Cap>
void HidDescriptorParser::FillCommon(const UsageSpan& usages, uint32_t flags, Cap* cap) const {
  const Node& link = collections_.back().nodes[open_.back()];
  cap->usagePage = usages.page;
  cap->reportId = globals_.reportId;
  cap->isRange = usages.isRange;
  cap->usageMin = usages.min;
  cap->usageMax = usages.max;
  cap->linkCollection = open_.back();
  cap->linkUsagePage = link.usagePage;
  cap->linkUsage = link.usage;
  cap->isAbsolute = (flags & kFlagRelative) == 0;
}

bool HidDescriptorParser::AddArray(HidReportType type, uint32_t flags, uint32_t bitOffset) {
  Collection& c = collections_.back();
  const Extent logical = ResolveExtent(globals_.logicalMin, globals_.logicalMax);
  int64_t firstValue = logical.min;  // the field value selecting the span's first usage
  for (const UsageSpan& span : usages_) {
    const int64_t lastValue = std::min<int64_t>(firstValue + span.Count() - 1, logical.max);
    if (firstValue > lastValue) break;  // no field value selects these usages
    UsageSpan reachable = span;
    reachable.max = static_cast<uint16_t>(span.min + (lastValue - firstValue));
    HidButtonCaps cap;
    FillCommon(reachable, flags, &cap);
    cap.isArray = true;
    cap.bitOffset = bitOffset;
    cap.bitSize = static_cast<uint16_t>(globals_.reportSize);
    cap.reportCount = static_cast<uint16_t>(std::min(globals_.reportCount, kMax16));
    cap.logicalMin = static_cast<int32_t>(firstValue);
    cap.logicalMax = static_cast<int32_t>(lastValue);
    if (!TakeDataIndices(type, cap.usageMax - cap.usageMin + 1u, &cap.dataIndexMin,
                         &cap.dataIndexMax)) {
      return false;
    }
    c.desc.buttonCaps_[Index(type)].push_back(cap);
    firstValue = lastValue + 1;
  }
  return true;
}

std::vector<FieldRun> HidDescriptorParser::VariableRuns(uint32_t bitOffset) const {
  std::vector<FieldRun> runs;
  uint32_t remaining = globals_.reportCount;
  uint64_t offset = bitOffset;
  for (const UsageSpan& span : usages_) {
    if (remaining == 0) break;
    FieldRun run{span, static_cast<uint32_t>(offset), std::min(span.Count(), remaining)};
    run.usages.max = static_cast<uint16_t>(span.min + run.fields - 1);
    runs.push_back(run);
    remaining -= run.fields;
    offset += uint64_t{run.fields} * globals_.reportSize;
  }
  if (remaining == 0) return runs;
  if (runs.empty()) {
    runs.push_back({UsageSpan{globals_.usagePage, 0, 0, false}, bitOffset, remaining});
  } else if (!runs.back().usages.isRange) {
    runs.back().fields += remaining;
  } else {
    const uint16_t last = runs.back().usages.max;
    runs.push_back({UsageSpan{runs.back().usages.page, last, last, false},
                    static_cast<uint32_t>(offset), remaining});
  }
  return runs;
}

bool HidDescriptorParser::AddVariable(HidReportType type, uint32_t flags, uint32_t bitOffset) {
  Collection& c = collections_.back();
  const Extent logical = ResolveExtent(globals_.logicalMin, globals_.logicalMax);
  const Extent physical = ResolveExtent(globals_.physicalMin, globals_.physicalMax);
  const bool isButton = globals_.reportSize == 1;
  for (const FieldRun& run : VariableRuns(bitOffset)) {
    const uint32_t indices = run.usages.isRange ? run.usages.Count() : 1;
    if (isButton) {
      HidButtonCaps cap;
      FillCommon(run.usages, flags, &cap);
      cap.bitOffset = run.bitOffset;
      cap.bitSize = 1;
      cap.reportCount = static_cast<uint16_t>(std::min(run.fields, kMax16));
      cap.logicalMin = logical.min;
      cap.logicalMax = logical.max;
      if (!TakeDataIndices(type, indices, &cap.dataIndexMin, &cap.dataIndexMax)) return false;
      c.desc.buttonCaps_[Index(type)].push_back(cap);
    } else {
      HidValueCaps cap;
      FillCommon(run.usages, flags, &cap);
      cap.hasNull = (flags & kFlagNullState) != 0;
      cap.bitOffset = run.bitOffset;
      cap.bitSize = static_cast<uint16_t>(globals_.reportSize);
      cap.reportCount = static_cast<uint16_t>(std::min(run.fields, kMax16));
      cap.logicalMin = logical.min;
      cap.logicalMax = logical.max;
      cap.physicalMin = physical.min;
      cap.physicalMax = physical.max;
      cap.units = globals_.unit;
      cap.unitsExponent = globals_.unitExponent;
      if (!TakeDataIndices(type, indices, &cap.dataIndexMin, &cap.dataIndexMax)) return false;
      c.desc.valueCaps_[Index(type)].push_back(cap);
    }
  }
  return true;
}

bool HidDescriptorParser::Finish(std::vector<HidCollectionDescriptor>* out) {
  if (!open_.empty() || collections_.empty()) return false;
  if (sawReportId_ && usedUnnumbered_) return false;
  std::vector<HidCollectionDescriptor> result;
  result.reserve(collections_.size());
  for (Collection& c : collections_) {
    HidCollectionDescriptor& d = c.desc;
    d.usesReportIds_ = sawReportId_;
    std::array<uint16_t, kTypeCount> lengths{};
    for (size_t t = 0; t < kTypeCount; ++t) {
      if (d.buttonCaps_[t].size() > kMax16 || d.valueCaps_[t].size() > kMax16) return false;
      for (size_t id = 0; id < 256; ++id) {
        if (!c.reportIds[t].test(id)) continue;
        d.reportIds_[t].push_back(static_cast<uint8_t>(id));
        const uint32_t bytes = (reportBits_[t][id] + 7) / 8 + 1;
        lengths[t] = std::max(lengths[t], static_cast<uint16_t>(bytes));
      }
    }
    HidCaps& caps = d.caps_;
    caps.usagePage = c.nodes.front().usagePage;
    caps.usage = c.nodes.front().usage;
    caps.inputReportByteLength = lengths[0];
    caps.outputReportByteLength = lengths[1];
    caps.featureReportByteLength = lengths[2];
    caps.numberLinkCollectionNodes = static_cast<uint16_t>(c.nodes.size());
    caps.numberInputButtonCaps = static_cast<uint16_t>(d.buttonCaps_[0].size());
    caps.numberInputValueCaps = static_cast<uint16_t>(d.valueCaps_[0].size());
    caps.numberInputDataIndices = static_cast<uint16_t>(c.dataIndices[0]);
    caps.numberOutputButtonCaps = static_cast<uint16_t>(d.buttonCaps_[1].size());
    caps.numberOutputValueCaps = static_cast<uint16_t>(d.valueCaps_[1].size());
    caps.numberOutputDataIndices = static_cast<uint16_t>(c.dataIndices[1]);
    caps.numberFeatureButtonCaps = static_cast<uint16_t>(d.buttonCaps_[2].size());
    caps.numberFeatureValueCaps = static_cast<uint16_t>(d.valueCaps_[2].size());
    caps.numberFeatureDataIndices = static_cast<uint16_t>(c.dataIndices[2]);
    result.push_back(std::move(d));
  }
  *out = std::move(result);
  return true;
}

bool ParseReportDescriptor(const uint8_t* data, size_t size,
                           std::vector<HidCollectionDescriptor>* collections) {
  if (collections == nullptr) return false;
  collections->clear();
  HidDescriptorParser parser;
  return parser.Parse(data, size, collections);
}

const char* ToString(HidStatus status) {
  switch (status) {
    case HidStatus::Success:
      return "Success";
    case HidStatus::InvalidReportType:
      return "InvalidReportType";
    case HidStatus::InvalidReportLength:
      return "InvalidReportLength";
    case HidStatus::IncompatibleReportId:
      return "IncompatibleReportId";
    case HidStatus::UsageNotFound:
      return "UsageNotFound";
    case HidStatus::BufferTooSmall:
      return "BufferTooSmall";
    case HidStatus::BadLogPhyValues:
      return "BadLogPhyValues";
    case HidStatus::Null:
      return "Null";
    case HidStatus::ValueOutOfRange:
      return "ValueOutOfRange";
  }
  return "Unknown";
}

// ---------------------------------------------------------------------------
// HidCollectionDescriptor

namespace {

uint16_t ReportLength(const HidCaps& caps, HidReportType type) {
  switch (type) {
    case HidReportType::Input:
      return caps.inputReportByteLength;
    case HidReportType::Output:
      return caps.outputReportByteLength;
    case HidReportType::Feature:
      return caps.featureReportByteLength;
  }
  return 0;
}

// Appends the usages a button capability reports as on.
void CollectUsages(const HidButtonCaps& cap, const uint8_t* report, size_t reportLength,
                   uint16_t* usages, uint32_t room, uint32_t* found) {
  auto emit = [&](uint32_t usage) {
    if (*found < room) usages[*found] = static_cast<uint16_t>(usage);
    ++*found;
  };
  bool anyOn = false;
  for (uint32_t i = 0; i < cap.reportCount; ++i) {
    uint32_t raw = 0;
    if (!ReadField(report, reportLength, cap.bitOffset + uint64_t{i} * cap.bitSize, cap.bitSize,
                   &raw)) {
      return;
    }
    if (cap.isArray) {
      const int64_t v = FieldValue(raw, cap.bitSize, cap.logicalMin);
      if (raw != 0 && v >= cap.logicalMin && v <= cap.logicalMax) {
        emit(cap.usageMin + static_cast<uint32_t>(v - cap.logicalMin));
      }
    } else if (raw != 0 && cap.isRange) {
      emit(cap.usageMin + i);
    } else if (raw != 0) {
      anyOn = true;  // one usage over several fields: report it once
    }
  }
  if (anyOn) emit(cap.usageMin);
}

// Finds the value capability holding the usage in this report and reads the
// usage's field.
HidStatus FindValue(const std::vector<HidValueCaps>& caps, uint16_t neededLength,
                    uint16_t usagePage, uint16_t usage, const uint8_t* report, size_t reportLength,
                    const HidValueCaps** found, uint32_t* raw) {
  bool known = false;
  for (const HidValueCaps& cap : caps) {
    if (cap.usagePage != usagePage || usage < cap.usageMin || usage > cap.usageMax) continue;
    known = true;
    if (report == nullptr || reportLength < neededLength || reportLength == 0) {
      return HidStatus::InvalidReportLength;
    }
    if (cap.reportId != report[0]) continue;
    const uint64_t field = cap.isRange ? usage - cap.usageMin : 0;
    if (!ReadField(report, reportLength, cap.bitOffset + field * cap.bitSize, cap.bitSize, raw)) {
      return HidStatus::InvalidReportLength;
    }
    *found = &cap;
    return HidStatus::Success;
  }
  return known ? HidStatus::IncompatibleReportId : HidStatus::UsageNotFound;
}

}  // namespace

const std::vector<HidButtonCaps>& HidCollectionDescriptor::ButtonCaps(HidReportType type) const {
  return ValidType(type) ? buttonCaps_[Index(type)] : Empty<HidButtonCaps>();
}

const std::vector<HidValueCaps>& HidCollectionDescriptor::ValueCaps(HidReportType type) const {
  return ValidType(type) ? valueCaps_[Index(type)] : Empty<HidValueCaps>();
}

const std::vector<uint8_t>& HidCollectionDescriptor::ReportIds(HidReportType type) const {
  return ValidType(type) ? reportIds_[Index(type)] : Empty<uint8_t>();
}

uint32_t HidCollectionDescriptor::MaxUsageListLength(HidReportType type, uint16_t usagePage) const {
  uint32_t total = 0;
  const HidButtonCaps* lastArray = nullptr;
  for (const HidButtonCaps& cap : ButtonCaps(type)) {
    if (usagePage != 0 && cap.usagePage != usagePage) continue;
    if (!cap.isArray) {
      total += cap.isRange ? cap.usageMax - cap.usageMin + 1u : 1u;
      continue;
    }
    // The capabilities of one array item share its fields; count them once.
    const bool sameItem = lastArray != nullptr && lastArray->reportId == cap.reportId &&
                          lastArray->bitOffset == cap.bitOffset;
    if (!sameItem) total += cap.reportCount;
    lastArray = &cap;
  }
  return total;
}

HidStatus HidCollectionDescriptor::GetUsages(HidReportType type, uint16_t usagePage,
                                             const uint8_t* report, size_t reportLength,
                                             uint16_t* usages, uint32_t* count) const {
  if (!ValidType(type)) return HidStatus::InvalidReportType;
  const auto& caps = buttonCaps_[Index(type)];
  const bool known = std::any_of(caps.begin(), caps.end(),
                                 [&](const HidButtonCaps& c) { return c.usagePage == usagePage; });
  if (!known) return HidStatus::UsageNotFound;
  if (report == nullptr || reportLength == 0 || reportLength < ReportLength(caps_, type)) {
    return HidStatus::InvalidReportLength;
  }
  const uint32_t room = (count != nullptr && usages != nullptr) ? *count : 0;
  uint32_t found = 0;
  bool inReport = false;
  for (const HidButtonCaps& cap : caps) {
    if (cap.usagePage != usagePage || cap.reportId != report[0]) continue;
    inReport = true;
    CollectUsages(cap, report, reportLength, usages, room, &found);
  }
  if (!inReport) return HidStatus::IncompatibleReportId;
  if (count != nullptr) *count = found;
  return found > room ? HidStatus::BufferTooSmall : HidStatus::Success;
}

HidStatus HidCollectionDescriptor::GetUsageValue(HidReportType type, uint16_t usagePage,
                                                 uint16_t usage, const uint8_t* report,
                                                 size_t reportLength, uint32_t* value) const {
  if (!ValidType(type)) return HidStatus::InvalidReportType;
  const HidValueCaps* cap = nullptr;
  uint32_t raw = 0;
  const HidStatus status = FindValue(valueCaps_[Index(type)], ReportLength(caps_, type), usagePage,
                                     usage, report, reportLength, &cap, &raw);
  if (status == HidStatus::Success && value != nullptr) *value = raw;
  return status;
}

HidStatus HidCollectionDescriptor::GetScaledUsageValue(HidReportType type, uint16_t usagePage,
                                                       uint16_t usage, const uint8_t* report,
                                                       size_t reportLength, int32_t* value) const {
  if (!ValidType(type)) return HidStatus::InvalidReportType;
  const HidValueCaps* cap = nullptr;
  uint32_t raw = 0;
  const HidStatus status = FindValue(valueCaps_[Index(type)], ReportLength(caps_, type), usagePage,
                                     usage, report, reportLength, &cap, &raw);
  if (status != HidStatus::Success) return status;

  const int64_t logMin = cap->logicalMin;
  const int64_t logMax = cap->logicalMax;
  int64_t phyMin = cap->physicalMin;
  int64_t phyMax = cap->physicalMax;
  if (phyMin == 0 && phyMax == 0) {
    phyMin = logMin;
    phyMax = logMax;
  }
  if (logMin >= logMax || phyMin >= phyMax) return HidStatus::BadLogPhyValues;

  const int64_t v = FieldValue(raw, cap->bitSize, cap->logicalMin);
  if (v < logMin || v > logMax) {
    return cap->hasNull ? HidStatus::Null : HidStatus::ValueOutOfRange;
  }
  // Every factor is non-negative and below 2^32, so the product fits 64 bits
  // unsigned; the quotient stays within the physical span.
  const uint64_t scaled = static_cast<uint64_t>(v - logMin) *
                          static_cast<uint64_t>(phyMax - phyMin) /
                          static_cast<uint64_t>(logMax - logMin);
  if (value != nullptr) *value = static_cast<int32_t>(phyMin + static_cast<int64_t>(scaled));
  return HidStatus::Success;
}

}  // namespace orvik::platform
