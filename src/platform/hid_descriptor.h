// HID report-descriptor parser: the capability data of each top-level
// collection, as a HID class driver reports it, and the extraction of usages
// and values from reports.
//
// Conventions shared with the platform's HID class library:
// - report lengths include the report-id byte (it is 0 when the collection
//   numbers no reports), and are 0 for a report type the collection lacks;
// - an Array main item, or a Variable main item of 1-bit fields, gives button
//   capabilities; other Variable items give value capabilities; Constant items
//   give none;
// - a usage range gives one capability with isRange set; several single usages
//   on one main item give one capability each (the last usage repeats for the
//   remaining fields).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvik::platform {

enum class HidReportType : uint8_t { Input = 0, Output = 1, Feature = 2 };

enum class HidStatus : uint8_t {
  Success,
  InvalidReportType,
  InvalidReportLength,   // the report is shorter than the type's report length
  IncompatibleReportId,  // no capability of this kind in the report with this id
  UsageNotFound,         // the usage (page) is not in any report of this type
  BufferTooSmall,        // more usages are on than the list can hold
  BadLogPhyValues,       // scaling is impossible (logical or physical range unusable)
  Null,                  // the field holds a value outside its logical range (null state)
  ValueOutOfRange,
};

const char* ToString(HidStatus status);

struct HidButtonCaps {
  uint16_t usagePage = 0;
  uint8_t reportId = 0;
  bool isRange = false;
  uint16_t usageMin = 0;  // both equal the usage when not a range
  uint16_t usageMax = 0;
  uint16_t dataIndexMin = 0;
  uint16_t dataIndexMax = 0;
  uint16_t linkCollection = 0;  // index into the collection's link-collection nodes
  uint16_t linkUsagePage = 0;
  uint16_t linkUsage = 0;
  bool isArray = false;     // array item (a list of usages); else one bit per usage
  bool isAbsolute = true;
  uint32_t bitOffset = 0;   // of the first field, counted from the byte after the report id
  uint16_t bitSize = 1;     // field size (1 for a bitmap item)
  uint16_t reportCount = 0;
  int32_t logicalMin = 0;   // array items: the index range of the usage list
  int32_t logicalMax = 0;
};

struct HidValueCaps {
  uint16_t usagePage = 0;
  uint8_t reportId = 0;
  bool isRange = false;
  uint16_t usageMin = 0;
  uint16_t usageMax = 0;
  uint16_t dataIndexMin = 0;
  uint16_t dataIndexMax = 0;
  uint16_t linkCollection = 0;
  uint16_t linkUsagePage = 0;
  uint16_t linkUsage = 0;
  bool isAbsolute = true;
  bool hasNull = false;
  uint32_t bitOffset = 0;
  uint16_t bitSize = 0;
  uint16_t reportCount = 0;  // fields of this capability (one per usage of a range)
  int32_t logicalMin = 0;
  int32_t logicalMax = 0;
  int32_t physicalMin = 0;
  int32_t physicalMax = 0;
  uint32_t units = 0;
  uint32_t unitsExponent = 0;
};

struct HidCaps {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  uint16_t inputReportByteLength = 0;
  uint16_t outputReportByteLength = 0;
  uint16_t featureReportByteLength = 0;
  uint16_t numberLinkCollectionNodes = 0;
  uint16_t numberInputButtonCaps = 0;
  uint16_t numberInputValueCaps = 0;
  uint16_t numberInputDataIndices = 0;
  uint16_t numberOutputButtonCaps = 0;
  uint16_t numberOutputValueCaps = 0;
  uint16_t numberOutputDataIndices = 0;
  uint16_t numberFeatureButtonCaps = 0;
  uint16_t numberFeatureValueCaps = 0;
  uint16_t numberFeatureDataIndices = 0;
};

// The parsed form of one top-level collection (the "preparsed data").
class HidCollectionDescriptor {
 public:
  const HidCaps& Caps() const { return caps_; }
  const std::vector<HidButtonCaps>& ButtonCaps(HidReportType type) const;
  const std::vector<HidValueCaps>& ValueCaps(HidReportType type) const;
  // Report ids that carry main items of this type in this collection
  // (ascending; {0} when the collection numbers no reports).
  const std::vector<uint8_t>& ReportIds(HidReportType type) const;
  bool UsesReportIds() const { return usesReportIds_; }

  // Longest usage list GetUsages can return for the page (0 = every page).
  uint32_t MaxUsageListLength(HidReportType type, uint16_t usagePage) const;

  // The usages of the page that are on in report (report[0] = report id), in
  // capability and field order. *count is the room in usages on entry and the
  // number written (or needed, with BufferTooSmall) on return.
  HidStatus GetUsages(HidReportType type, uint16_t usagePage, const uint8_t* report,
                      size_t reportLength, uint16_t* usages, uint32_t* count) const;
  // Raw value of the first field of the usage in the report.
  HidStatus GetUsageValue(HidReportType type, uint16_t usagePage, uint16_t usage,
                          const uint8_t* report, size_t reportLength, uint32_t* value) const;
  // The value, sign-extended when the logical minimum is negative, mapped from
  // the logical onto the physical range (the logical value itself when the
  // physical range is 0..0).
  HidStatus GetScaledUsageValue(HidReportType type, uint16_t usagePage, uint16_t usage,
                                const uint8_t* report, size_t reportLength,
                                int32_t* value) const;

 private:
  friend class HidDescriptorParser;
  HidCaps caps_;
  bool usesReportIds_ = false;
  std::vector<HidButtonCaps> buttonCaps_[3];
  std::vector<HidValueCaps> valueCaps_[3];
  std::vector<uint8_t> reportIds_[3];
};

// Parses a whole report descriptor into its top-level collections, in
// descriptor order. False (and *collections left empty) when the descriptor
// is malformed: truncated items, unbalanced collections, a main item outside
// any collection, a report id of 0, or fields that do not fit in a report.
bool ParseReportDescriptor(const uint8_t* data, size_t size,
                           std::vector<HidCollectionDescriptor>* collections);

}  // namespace orvik::platform
