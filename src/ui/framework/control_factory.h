// The control factory (one per process, UI thread): creates controls by
// class name for the layout builder. Names are compared without regard to
// case, and a class registered as "CCircleProgressUI" is also found as the
// layout tag "CircleProgress" (the C prefix and UI suffix dropped).
#pragma once

#include <QHash>
#include <QString>
#include <functional>

#include "ui/framework/control.h"

namespace orvik::ui {

class CControlFactory {
 public:
  using CreateFunction = std::function<CControlUI*()>;

  static CControlFactory& GetInstance();

  // A later registration of the same name replaces the earlier one. An
  // empty name or function registers nothing.
  void RegistControl(const QString& className, CreateFunction create);
  // nullptr when the name is unknown.
  CControlUI* CreateControl(const QString& className) const;
  bool IsRegistered(const QString& className) const;

  // The framework's own control tags (registered by
  // RegisterFrameworkControls) come before the window's create-control
  // callback in the builder; the program's classes come after it.
  CControlUI* CreateFrameworkControl(const QString& tag) const;
  CControlUI* CreateProgramControl(const QString& tag) const;
  // Registers the framework's controls once (the builder calls it).
  void EnsureFrameworkControls();

  // "CCircleProgressUI" -> "CircleProgress"; names without both marks keep
  // what they have ("CheckBox" stays, "CWnd" -> "Wnd" only when a capital
  // follows the C).
  static QString ShortName(const QString& className);

 private:
  CControlFactory() = default;
  struct Entry {
    CreateFunction create;
    bool framework = false;
  };
  const Entry* Find(const QString& name) const;
  QHash<QString, Entry> byExactName_;  // lower-case registered name
  QHash<QString, Entry> byShortName_;  // lower-case short name
  bool registeringFramework_ = false;
  bool frameworkRegistered_ = false;
};

// Registers the framework's control tags ("Label", "Button", ...) with the
// factory. Defined with the controls (controls_registry.cpp).
void RegisterFrameworkControls();

}  // namespace orvik::ui
