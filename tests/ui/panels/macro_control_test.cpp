// The macro panel built from the skin's layout on the offscreen platform,
// over a data folder of its own: long macros shown, scrolled, edited and
// saved whole; what a new macro leaves off; and a macro file that cannot be
// read is told.
#include "ui/panels/macro_control.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/json_file.h"
#include "settings/macro_store.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/edit.h"
#include "ui/framework/list.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/panels/register_panels.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

namespace fs = std::filesystem;
using Code = settings::MacroOutcome::Code;

// The panel alone in a window over a data folder.
struct MacroWindow {
  explicit MacroWindow(const fs::path& folder) {
    CResourceManager::GetInstance().Release();
    CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
    RegisterPanelControls();
    pm.Init(&host);
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(
        R"(<HorizontalLayout><MacroControl name="MacroControlItem"><MacroSetControlUI/></MacroControl></HorizontalLayout>)",
        "panel", &pm, [](const QString& tag) { return CreatePanelContent(tag); });
    EXPECT_NE(root, nullptr) << builder.GetLastError().toStdString();
    if (root) pm.AttachDialog(root);
    panel = qobject_cast<CMacroControlUI*>(pm.FindControl(QStringLiteral("MacroControlItem")));
    EXPECT_NE(panel, nullptr);
    host.resize(1000, 600);
    host.show();
    if (!panel) return;
    panel->SetMacroFolder(folder);
    EXPECT_EQ(panel->LoadMacroList().code, Code::Done);
  }
  CControlUI* Find(const char* name) const {
    return pm.FindSubControlByName(panel, QString::fromLatin1(name));
  }
  CListUI* Rows() const { return qobject_cast<CListUI*>(Find("macro_action_list")); }
  QScrollBar* ScrollBar() const {
    auto* area = Rows()->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    return area ? area->verticalScrollBar() : nullptr;
  }
  // The event rows the list shows (the spacers and rows kept hidden left out).
  std::vector<CContainerUI*> BuiltRows() const {
    std::vector<CContainerUI*> rows;
    for (int i = 0; i < Rows()->GetCount(); ++i) {
      if (auto* row = qobject_cast<CContainerUI*>(Rows()->GetItemAt(i));
          row && row->GetCount() == 3 && row->IsVisible()) {
        rows.push_back(row);
      }
    }
    return rows;
  }
  // The built row whose delay edit shows this text; nullptr when none.
  CContainerUI* RowWithDelay(int delay) const {
    for (CContainerUI* row : BuiltRows()) {
      if (row->GetItemAt(2)->GetText() == QString::number(delay)) return row;
    }
    return nullptr;
  }
  bool Notify(const char* type, CControlUI* sender, int wParam = 0) {
    TNotifyUI msg;
    msg.sType = QString::fromLatin1(type);
    msg.pSender = sender;
    msg.wParam = static_cast<uintptr_t>(static_cast<intptr_t>(wParam));
    return panel->OnNotify(msg);
  }
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(Rows(), &press);
  }

  CPaintManagerUI pm;  // outlives the controls of host
  QWidget host;
  CMacroControlUI* panel = nullptr;
};

class MacroControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    folder_ = fs::path(data_.path().toStdString());
  }
  // "macro.config" naming one macro file per entry: "m0.mac" ...
  void PlantList(size_t macros) {
    Json::Value list;
    list["MacroInfo"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < macros; ++i) {
      Json::Value entry;
      entry["MacroName"] = "M" + std::to_string(i);
      entry["Guid"] = "m" + std::to_string(i);
      list["MacroInfo"].append(entry);
    }
    ASSERT_TRUE(settings::WriteJsonFile(folder_ / "macro.config", list));
  }
  // A macro of `count` key presses, event i with the delay i.
  void PlantMacro(const std::string& id, int count) {
    Json::Value file;
    file["MacroName"] = id;
    file["Guid"] = id;
    file["Events"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
      Json::Value event;
      event["Type"] = settings::macro_event::kKey;
      event["Button"] = 4 + i % 20;
      event["Action"] = i % 2 == 0 ? "down" : "up";
      event["Delay"] = std::to_string(i);
      file["Events"].append(event);
    }
    file["Version"] = 64;
    ASSERT_TRUE(settings::WriteJsonFile(folder_ / (id + ".mac"), file));
  }
  Json::ArrayIndex SavedEvents(const std::string& id) const {
    return settings::ReadJsonFile(folder_ / (id + ".mac"))["Events"].size();
  }

  QTemporaryDir data_;
  fs::path folder_;
};

// A macro longer than the editor records (another program made it) is shown
// and saved with every event.
TEST_F(MacroControlTest, ALongMacroIsSavedWhole) {
  PlantList(1);
  const int count = static_cast<int>(settings::kMaxMacroEvents) + 5;
  PlantMacro("m0", count);
  MacroWindow w(folder_);
  ASSERT_NE(w.panel, nullptr);
  w.panel->SelectMacro(0);
  EXPECT_EQ(w.panel->RowCount(), count);
  EXPECT_EQ(w.panel->RowText(count - 1, 2), QString::number(count - 1));
  ASSERT_EQ(w.panel->SaveMacro().code, Code::Done);
  EXPECT_EQ(SavedEvents("m0"), static_cast<Json::ArrayIndex>(count));
}

// Rows are built for the part of a long macro in view; scrolling, the
// keys, choosing a row and typing its delay reach the events they show.
TEST_F(MacroControlTest, ALongMacroScrollsAndEditsEveryEvent) {
  PlantList(1);
  const int count = 3000;
  PlantMacro("m0", count);
  MacroWindow w(folder_);
  ASSERT_NE(w.panel, nullptr);
  w.panel->SelectMacro(0);
  ASSERT_EQ(w.panel->RowCount(), count);
  test::WaitUntil([&] { return w.ScrollBar()->maximum() > 0; });
  // Far fewer rows than events; each shows what RowText says of its event.
  EXPECT_LT(w.BuiltRows().size(), 100u);
  const auto consistent = [&] {
    for (CContainerUI* row : w.BuiltRows()) {
      const int event = row->GetItemAt(2)->GetText().toInt();
      for (int column = 0; column < 2; ++column) {
        if (row->GetItemAt(column)->GetText() != w.panel->RowText(event, column)) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(consistent());
  ASSERT_NE(w.RowWithDelay(0), nullptr);

  // The scroll bar covers every event: at its end the last rows are built.
  w.ScrollBar()->setValue(w.ScrollBar()->maximum());
  CContainerUI* last = w.RowWithDelay(count - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(w.RowWithDelay(0), nullptr);
  EXPECT_TRUE(consistent());

  // A row chosen with the mouse selects its event.
  CContainerUI* chosen = w.RowWithDelay(count - 10);
  ASSERT_NE(chosen, nullptr);
  ASSERT_TRUE(w.Rows()->SelectItem(w.Rows()->IndexOfItem(chosen)));
  EXPECT_TRUE(w.Notify("itemselect", w.Rows(), w.Rows()->IndexOfItem(chosen)));
  EXPECT_EQ(w.panel->Recorder().Selected(), count - 10);
  EXPECT_EQ(w.Rows()->GetCurSel(), w.Rows()->IndexOfItem(chosen));

  // A delay typed there goes to that event and is saved.
  auto* edit = qobject_cast<CEditUI*>(chosen->GetItemAt(2));
  ASSERT_NE(edit, nullptr);
  edit->SetText(QStringLiteral("77"));
  EXPECT_TRUE(w.Notify("killfocus", edit));
  EXPECT_EQ(w.panel->Recorder().Events()[count - 10].delay, 77);
  const Json::Value saved = settings::ReadJsonFile(folder_ / "m0.mac")["Events"];
  ASSERT_EQ(saved.size(), static_cast<Json::ArrayIndex>(count));
  EXPECT_EQ(saved[count - 10]["Delay"].asString(), "77");
  EXPECT_EQ(saved[count - 11]["Delay"].asString(), std::to_string(count - 11));

  // The keys move the selection over every event, and the view with it.
  w.Key(Qt::Key_Home);
  EXPECT_EQ(w.panel->Recorder().Selected(), 0);
  EXPECT_EQ(w.ScrollBar()->value(), 0);
  ASSERT_NE(w.RowWithDelay(0), nullptr);
  EXPECT_EQ(w.Rows()->GetCurSel(), w.Rows()->IndexOfItem(w.RowWithDelay(0)));
  w.Key(Qt::Key_Down);
  EXPECT_EQ(w.panel->Recorder().Selected(), 1);
  w.Key(Qt::Key_End);
  EXPECT_EQ(w.panel->Recorder().Selected(), count - 1);
  EXPECT_EQ(w.ScrollBar()->value(), w.ScrollBar()->maximum());
  ASSERT_NE(w.RowWithDelay(count - 1), nullptr);
  EXPECT_EQ(w.Rows()->GetCurSel(), w.Rows()->IndexOfItem(w.RowWithDelay(count - 1)));

  // Scrolled away, the selected event keeps its selection without a row.
  w.ScrollBar()->setValue(0);
  EXPECT_EQ(w.panel->Recorder().Selected(), count - 1);
  EXPECT_EQ(w.ScrollBar()->value(), 0);
  EXPECT_EQ(w.Rows()->GetCurSel(), -1);
  EXPECT_TRUE(consistent());
}

// A macro just added or imported is selected with its rows and pointer
// moves off; choosing it in the list turns them on.
TEST_F(MacroControlTest, ANewMacroIsEditedOnceChosen) {
  PlantList(0);
  PlantMacro("outside", 3);
  MacroWindow w(folder_);
  ASSERT_NE(w.panel, nullptr);
  for (const bool import : {false, true}) {
    SCOPED_TRACE(import ? "import" : "add");
    const settings::MacroOutcome made =
        import ? w.panel->ImportMacro(folder_ / "outside.mac") : w.panel->AddMacro();
    ASSERT_EQ(made.code, Code::Done);
    const int index = import ? 1 : 0;
    EXPECT_EQ(w.panel->GetSelectedMacro(), index);
    EXPECT_EQ(w.panel->RowCount(), import ? 3 : 0);
    for (const char* name : {"macro_action_layout", "mouse_move_layout"}) {
      ASSERT_NE(w.Find(name), nullptr) << name;
      EXPECT_FALSE(w.Find(name)->IsEnabled()) << name;
    }
    EXPECT_TRUE(w.Notify("itemselect", w.Find("macro_name_list"), index));
    for (const char* name : {"macro_action_layout", "mouse_move_layout"}) {
      EXPECT_TRUE(w.Find(name)->IsEnabled()) << name;
    }
  }
}

// Choosing a macro whose file cannot be read says so (it shows no rows);
// one with a name in another encoding shows its events.
TEST_F(MacroControlTest, ChoosingAMacroThatCannotBeReadIsTold) {
  PlantList(2);
  {
    std::ofstream out(folder_ / "m0.mac", std::ios::binary);
    out << "{ damaged";
  }
  {
    std::ofstream out(folder_ / "m1.mac", std::ios::binary);
    out << "{\"MacroName\": \"caf\xE9\", \"Events\": [{\"Type\": 10, \"Button\": 4, \"Action\": "
           "\"down\", "
           "\"Delay\": \"9\"}]}";
  }
  MacroWindow w(folder_);
  ASSERT_NE(w.panel, nullptr);
  EXPECT_TRUE(w.Notify("itemselect", w.Find("macro_name_list"), 0));
  EXPECT_EQ(w.panel->RowCount(), 0);
  EXPECT_EQ(w.panel->TakeSaveOutcome().code, Code::NotAMacro);
  EXPECT_TRUE(w.Notify("itemselect", w.Find("macro_name_list"), 1));
  EXPECT_EQ(w.panel->TakeSaveOutcome().code, Code::Nothing);
  ASSERT_EQ(w.panel->RowCount(), 1);
  EXPECT_EQ(w.panel->RowText(0, 2), QStringLiteral("9"));
}

}  // namespace
}  // namespace orvik::ui
