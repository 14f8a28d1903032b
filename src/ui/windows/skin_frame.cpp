/*
 * Reads and writes the background choice kept in the user's data folder, and runs the skin
 * drop-down, which turns each click into a SkinChangedParam for Choose. Choose broadcasts first
 * and writes afterwards, so a write that fails still leaves the background changed for this run
 * and is only logged.
 */
#include "ui/windows/skin_frame.h"

#include <QImageReader>

#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "platform/file_chooser.h"
#include "settings/ini_store.h"
#include "ui/framework/containers.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {
namespace {

constexpr char kSection[] = "SKINIMAGE";

}  // namespace

// With no data folder the path is empty, and both the reader and the writer give up before
// touching any file.
std::filesystem::path SkinRecordPath() {
  const std::filesystem::path folder = platform::UserDataFolder();
  return folder.empty() ? std::filesystem::path() : folder / "main.ini";
}

std::optional<SkinChangedParam> ReadSkinChoice() {
  const std::filesystem::path path = SkinRecordPath();
  if (path.empty()) return std::nullopt;
  settings::IniStore record(path);
  if (record.Load() != settings::IniStore::State::Loaded) return std::nullopt;
  const std::string flags = record.Get(kSection, "FLAGS").value_or("");
  SkinChangedParam choice;
  // FLAGS "0" and "1" read alike, so the result does not say whether the picture was the default
  // one.
  if (flags == "0" || flags == "1") {
    const std::string image = record.Get(kSection, "IMAGE").value_or("");
    if (image.empty()) return std::nullopt;
    choice.image = QString::fromStdString(image);
    return choice;
  }
  if (flags == "2") {
    const std::string text = record.Get(kSection, "COLOR").value_or("");
    bool ok = false;
    // Only "#" followed by eight characters is parsed, in base 16: "#FF336699" gives 0xFF336699.
    // Any other length leaves ok false, and nothing is returned.
    const uint32_t colour = text.size() == 9 && text[0] == '#'
                                ? QString::fromStdString(text.substr(1)).toUInt(&ok, 16)
                                : 0;
    if (!ok) return std::nullopt;
    choice.useColour = true;
    choice.colour = colour;
    return choice;
  }
  return std::nullopt;
}

bool WriteSkinChoice(const SkinChangedParam& choice, bool isDefault) {
  const std::filesystem::path path = SkinRecordPath();
  if (path.empty()) return false;
  // The load's result is ignored, so a record that did not load is still written.
  settings::IniStore record(path);
  (void)record.Load();
  // The kind and its value go in one write, so the record never names a
  // kind with the value of another.
  if (choice.useColour) {
    // The colour is written as eight zero-padded upper-case digits, so 0x336699 becomes
    // "#00336699", the form ReadSkinChoice accepts. The IMAGE key is left as it was, and FLAGS
    // decides which key is read.
    const std::string colour =
        QStringLiteral("#%1").arg(choice.colour, 8, 16, QLatin1Char('0')).toUpper().toStdString();
    return record.SetAll(kSection, {{"FLAGS", "2"}, {"COLOR", colour}});
  }
  const std::string image = choice.image.toStdString();
  return record.SetAll(kSection, {{"FLAGS", isDefault ? "0" : "1"}, {"IMAGE", image}});
}

CSkinFrame::CSkinFrame(CControlUI* anchor) : anchor_(anchor) {}

void CSkinFrame::InitWindow() {
  PlaceUnderAnchor();
}

void CSkinFrame::PlaceUnderAnchor() {
  if (anchor_.isNull()) return;
  const QPoint bottomRight = anchor_->mapToGlobal(QPoint(anchor_->width(), anchor_->height()));
  // The right edges line up: with the anchor's corner at (800, 60) and a 300-wide window, the
  // window goes to (500, 60).
  move(bottomRight.x() - width(), bottomRight.y());
}

void CSkinFrame::Choose(const SkinChangedParam& choice, bool keep, bool isDefault) {
  ObserverImpl::Instance().Broadcast(choice);
  // Every caller here passes keep as true. A failed write is only logged, because the broadcast
  // has already happened.
  if (keep && !WriteSkinChoice(choice, isDefault)) {
    platform::DebugLine(platform::LogCategory::Ui, "main.ini: the background chosen is not kept");
  }
}

void CSkinFrame::ChooseOwnPicture() {
  platform::FileChoice choice;
  choice.mode = platform::FileChoice::Mode::Open;
  choice.filterName =
      CResourceManager::GetInstance().GetText(QStringLiteral("skin_custom_filter")).toStdString();
  choice.extension = "png";
  const std::filesystem::path file = platform::ChooseFile(choice, this);
  // An empty path ends the choice with nothing changed.
  if (file.empty()) return;
  // A picture that does not read is not taken: the background stays.
  QImageReader reader(QString::fromStdString(file.string()));
  if (!reader.canRead()) {
    platform::DebugLine(platform::LogCategory::Ui, "skin: " + file.string() + " is no picture");
    return;
  }
  SkinChangedParam picture;
  picture.image = QString::fromStdString(file.string());
  // Kept like the others, so the user's picture comes back at the next start.
  Choose(picture, true, false);
}

void CSkinFrame::Notify(TNotifyUI& msg) {
  if (msg.sType != QLatin1String("click") || msg.pSender == nullptr) return;
  const QString name = msg.pSender->GetName();
  const auto is = [&](const char* n) {
    return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
  };
  if (is("skin_image_btn")) {
    SkinChangedParam image;
    image.image = msg.pSender->GetUserData();
    // The button's user data holds the picture path; a button without one does nothing.
    if (!image.image.isEmpty()) Choose(image, true, false);
  } else if (is("skin_color_btn")) {
    SkinChangedParam colour;
    colour.useColour = true;
    colour.colour = msg.pSender->GetBkColor();
    Choose(colour, true, false);
  } else if (is("skin_color") || is("skin_image")) {
    // The pictures are tab 0 and the colours tab 1; without a "skin_tab" the tabs stay as they
    // are.
    if (auto* tabs = qobject_cast<CTabLayoutUI*>(pm_.FindControl(QStringLiteral("skin_tab")))) {
      (void)tabs->SelectItem(is("skin_color") ? 1 : 0);
    }
  } else if (is("skin_reset")) {
    SkinChangedParam reset;
    reset.image = QString::fromLatin1(kDefaultBackground);
    // isDefault makes the record say FLAGS "0" alongside the default picture.
    Choose(reset, true, true);
  } else if (is("skin_Custom")) {
    ChooseOwnPicture();
  }
}

}  // namespace orvik::ui
