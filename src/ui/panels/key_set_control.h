// The key assignment panel of the keyboard's and the mouse's pages: the user
// picks a function for the selected key, applies it (into the profile held
// by the driver) and saves it (to the device and the profile file). The
// panel only moves values between its controls and devices::KeyPanelState;
// the bytes come from devices/key_assignment.h, the writes from the page's
// driver. Built for the layout tag "KeySetControl"; its content is the
// sub-layout "XML/CustomControlXML/KeySetControl.xml" (tag "KeySetControlUI").
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "devices/key_assignment.h"
#include "kinds/device_kinds.h"
#include "settings/profile_records.h"
#include "ui/framework/containers.h"

class QObject;
class QEvent;

namespace orvik::ui {

class CComboUI;
class CEditUI;
class COptionUI;
class CTabLayoutUI;
struct TNotifyUI;

inline constexpr char kKeySetLayoutFile[] = "XML/CustomControlXML/KeySetControl.xml";

// What the panel asks of the page whose key it edits.
class KeySetHost {
 public:
  virtual ~KeySetHost() = default;
  // Apply: the record of the selected key goes into the key list and the
  // profile held in memory; the page shows the new caption.
  virtual void StoreKeyRecord(const settings::KeyRecord& record) = 0;
  // Save to device: macros, key table and profile.
  virtual void SaveKeysToDevice() = 0;
};

class CKeySetControlUI : public CHorizontalLayoutUI {
  Q_OBJECT
 public:
  explicit CKeySetControlUI(QWidget* parent = nullptr);
  ~CKeySetControlUI() override;
  QString GetClass() const override;  // "KeySetControl"

  // Looks up the controls by name and hides the editor; once the layout is
  // built (the device page does this when it is initialised).
  void Bind();
  bool IsBound() const { return editor_ != nullptr; }
  void SetHost(KeySetHost* host) { host_ = host; }
  // The device's kind: sensitivity and gun-key functions are offered only
  // to a kind with a recoil memory (the mouse), never to a keyboard.
  void SetDeviceKind(kinds::DeviceKind kind);
  kinds::DeviceKind GetDeviceKind() const { return kind_; }

  // The macro combo follows the device's macro list.
  void SetMacroNames(const std::vector<QString>& names);
  void AddMacroName(const QString& name);
  void RemoveMacroAt(int index);
  void RenameMacroAt(int index, const QString& name);
  int MacroCount() const;

  // The selected key's record: shows its current assignment.
  void LoadKeyRecord(const settings::KeyRecord& record);
  // The record the controls describe (also kept as the current assignment).
  settings::KeyRecord BuildAssignment();
  void SetCapturedKey(const settings::KeyAssignmentEntry& entry) { current_ = entry; }
  void ShowCurrent();
  void ShowDefault();
  void SetModifier(int index);
  int GetModifier() const;
  // Shows the name of key-table row in the capture edit (-1 empties it).
  void SetKeyRow(int row);
  int GetKeyRow() const { return keyRow_; }
  void EnableButtons(bool enabled);
  bool ButtonsEnabled() const;
  // A line under the capture edit (a text id; empty hides it).
  void SetCaptureState(const QString& textId);
  // Keys typed into the capture edit itself are captured too (where the
  // desktop's keyboard cannot be taken).
  void SetInWindowCapture(bool on) { inWindowCapture_ = on; }

  // A key captured from the keyboard by its scan code (set 1) and extended
  // flag. False when the key has no row that can be assigned.
  bool CaptureScanKey(uint8_t scan, bool extended);
  // A notification of one of the panel's controls; true when taken. The
  // capture edit's "setfocus" and "killfocus" are left to the window, which
  // takes and gives back the keyboard.
  bool OnNotify(TNotifyUI& msg);

  const settings::KeyAssignmentEntry& Current() const { return current_; }
  const settings::KeyAssignmentEntry& Default() const { return default_; }
  devices::KeyPanelState ReadState() const;
  bool IsEditorShown() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply();
  // The number edits of the category applied show what was stored: the
  // device keeps timings of 0..15 and counts of up to 127 or 255, and a
  // value beyond them was stored as the nearest one it keeps.
  void ShowStoredNumbers();
  void ShowAssignment(const settings::KeyAssignmentEntry& entry);
  void WriteState(const devices::KeyPanelState& state, const devices::KeyPanelState& before);
  void SelectCategory(int category);
  int SelectedCategory() const;
  bool CaptureRow(int row);

  KeySetHost* host_ = nullptr;
  kinds::DeviceKind kind_ = kinds::DeviceKind::Keyboard;
  settings::KeyAssignmentEntry current_{};
  settings::KeyAssignmentEntry default_{};
  int keyRow_ = -1;
  bool inWindowCapture_ = false;

  CControlUI* editor_ = nullptr;  // "keyset_layout"
  CComboUI* functionCombo_ = nullptr;
  CTabLayoutUI* pages_ = nullptr;
  CComboUI* mouseButton_ = nullptr;
  CComboUI* swingDirection_ = nullptr;
  CEditUI* swingCount_ = nullptr;
  CEditUI* swingDelay_ = nullptr;
  CEditUI* swingSpeed_ = nullptr;
  CComboUI* wheelDirection_ = nullptr;
  CEditUI* wheelCount_ = nullptr;
  CEditUI* wheelDelay_ = nullptr;
  CEditUI* wheelSpeed_ = nullptr;
  CComboUI* sensitivity_ = nullptr;
  CEditUI* fireInterval_ = nullptr;
  CEditUI* fireCount_ = nullptr;
  CEditUI* keyText_ = nullptr;
  std::vector<COptionUI*> modifiers_;
  CComboUI* media_ = nullptr;
  CComboUI* system_ = nullptr;
  CComboUI* macro_ = nullptr;
  CComboUI* macroRunMode_ = nullptr;
  CControlUI* macroCycle_ = nullptr;
  CEditUI* macroRepeat_ = nullptr;
  CComboUI* gunKey_ = nullptr;
  CComboUI* shortcut_ = nullptr;
  CControlUI* captureState_ = nullptr;
  std::vector<CControlUI*> buttons_;
};

}  // namespace orvik::ui
