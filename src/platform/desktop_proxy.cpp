#include "platform/desktop_proxy.h"

#include <cstdint>

#include "platform/debug_log.h"
#include "platform/run_program.h"
#include "platform/utf8.h"

namespace orvik::platform {
namespace {

constexpr std::string_view kSchema = "org.gnome.system.proxy";
// Far more than the settings of the schema and its children ever take.
constexpr size_t kMaxOutput = 64 * 1024;
constexpr std::chrono::milliseconds kTimeLimit{2000};

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Reads `digits` hex digits at text[*pos]; false when they are not there or
// the code point is not one.
bool ReadHex(std::string_view text, size_t* pos, size_t digits, uint32_t* code) {
  if (text.size() - *pos < digits) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[*pos + i];
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + d;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *pos += digits;
  *code = value;
  return true;
}

// A quoted string at text[*pos]: 'text' or, when it holds a single quote,
// "text", with backslash escapes. *pos moves past the closing quote.
bool ParseString(std::string_view text, size_t* pos, std::string* out) {
  if (*pos >= text.size() || (text[*pos] != '\'' && text[*pos] != '"')) return false;
  const char quote = text[(*pos)++];
  out->clear();
  while (*pos < text.size()) {
    const char c = text[(*pos)++];
    if (c == quote) return true;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (*pos >= text.size()) return false;
    const char e = text[(*pos)++];
    uint32_t code = 0;
    switch (e) {
      case 'n':
        out->push_back('\n');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 'b':
        out->push_back('\b');
        break;
      case 'f':
        out->push_back('\f');
        break;
      case 'v':
        out->push_back('\v');
        break;
      case 'a':
        out->push_back('\a');
        break;
      case 'u':
        if (!ReadHex(text, pos, 4, &code)) return false;
        AppendUtf8(*out, code);
        break;
      case 'U':
        if (!ReadHex(text, pos, 8, &code)) return false;
        AppendUtf8(*out, code);
        break;
      default:
        out->push_back(e);
        break;  // \\, \', \" and the like
    }
  }
  return false;  // no closing quote
}

// A whole value that is one string.
bool ParseStringValue(std::string_view value, std::string* out) {
  size_t pos = 0;
  return ParseString(value, &pos, out) && pos == value.size();
}

// A whole value that is a port number: digits, with a type word in front
// when gsettings adds one ("uint32 8080"); 0..65535.
bool ParsePortValue(std::string_view value, int* out) {
  const size_t space = value.rfind(' ');
  if (space != std::string_view::npos) {
    const std::string_view type = value.substr(0, space);
    if (type != "int32" && type != "uint32" && type != "int16" && type != "uint16" &&
        type != "int64" && type != "uint64") {
      return false;
    }
    value = value.substr(space + 1);
  }
  if (value.empty() || value.size() > 5) return false;
  int number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > 65535) return false;
  *out = number;
  return true;
}

// A whole value that is an array of strings: ['a', "b's"], [] or @as [].
bool ParseStringArrayValue(std::string_view value, std::vector<std::string>* out) {
  if (value.substr(0, 4) == "@as ") value = Trim(value.substr(4));
  if (value.size() < 2 || value.front() != '[' || value.back() != ']') return false;
  std::vector<std::string> items;
  size_t pos = 1;
  auto skipBlanks = [&] {
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
  };
  skipBlanks();
  if (value[pos] == ']') {
    if (pos + 1 != value.size()) return false;
    out->clear();
    return true;
  }
  for (;;) {
    std::string item;
    if (!ParseString(value, &pos, &item)) return false;
    items.push_back(std::move(item));
    skipBlanks();
    if (pos >= value.size()) return false;
    if (value[pos] == ']') break;
    if (value[pos] != ',') return false;
    ++pos;
    skipBlanks();
  }
  if (pos + 1 != value.size()) return false;
  *out = std::move(items);
  return true;
}

}  // namespace

std::optional<DesktopProxy> ParseGnomeProxySettings(std::string_view text) {
  DesktopProxy proxy;
  std::string mode;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;

    const size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos) continue;
    const size_t secondSpace = line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) continue;
    const std::string_view schema = line.substr(0, firstSpace);
    const std::string_view key = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view value = Trim(line.substr(secondSpace + 1));
    if (schema.substr(0, kSchema.size()) != kSchema) continue;
    const std::string_view child = schema.substr(kSchema.size());

    if (child.empty() && key == "mode") {
      if (!ParseStringValue(value, &mode)) mode.clear();
    } else if (child.empty() && key == "ignore-hosts") {
      if (!ParseStringArrayValue(value, &proxy.ignoreHosts)) proxy.ignoreHosts.clear();
    } else if (child == ".http" || child == ".https") {
      std::string& host = child == ".http" ? proxy.httpHost : proxy.httpsHost;
      int& port = child == ".http" ? proxy.httpPort : proxy.httpsPort;
      if (key == "host") {
        std::string parsed;
        host = ParseStringValue(value, &parsed) ? std::string(Trim(parsed)) : std::string();
      } else if (key == "port") {
        if (!ParsePortValue(value, &port)) port = 0;
      }
    }
  }
  if (mode != "manual") return std::nullopt;
  if (proxy.httpHost.empty() && proxy.httpsHost.empty()) return std::nullopt;
  return proxy;
}

std::optional<DesktopProxy> ReadDesktopProxy() {
  const std::string gsettings = FindOnPath("gsettings");
  if (gsettings.empty()) return std::nullopt;
  const ProgramOutput run =
      RunProgram(gsettings, {"list-recursively", std::string(kSchema)}, kTimeLimit, kMaxOutput);
  if (run.status != ProgramOutput::Status::Exited || run.exitCode != 0 || run.cut) {
    DebugLine(LogCategory::Update,
              "the desktop's proxy settings cannot be read: gsettings " +
                  std::string(run.status == ProgramOutput::Status::TimedOut ? "took too long"
                                                                            : "failed"));
    return std::nullopt;
  }
  return ParseGnomeProxySettings(run.output);
}

}  // namespace orvik::platform
