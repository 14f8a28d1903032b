#include "ui/framework/control_factory.h"

namespace orvik::ui {

CControlFactory& CControlFactory::GetInstance() {
  static CControlFactory instance;
  return instance;
}

QString CControlFactory::ShortName(const QString& className) {
  QString name = className;
  if (name.size() > 1 && name[0] == QLatin1Char('C') && name[1].isUpper()) name.remove(0, 1);
  if (name.size() > 2 && name.endsWith(QLatin1String("UI"))) name.chop(2);
  return name;
}

void CControlFactory::RegistControl(const QString& className, CreateFunction create) {
  if (className.isEmpty() || !create) return;
  Entry entry{std::move(create), registeringFramework_};
  byExactName_.insert(className.toLower(), entry);
  byShortName_.insert(ShortName(className).toLower(), entry);
}

const CControlFactory::Entry* CControlFactory::Find(const QString& name) const {
  const QString key = name.toLower();
  auto it = byExactName_.constFind(key);
  if (it != byExactName_.constEnd()) return &it.value();
  auto sit = byShortName_.constFind(key);
  if (sit != byShortName_.constEnd()) return &sit.value();
  return nullptr;
}

CControlUI* CControlFactory::CreateControl(const QString& className) const {
  const Entry* entry = Find(className);
  return entry ? entry->create() : nullptr;
}

bool CControlFactory::IsRegistered(const QString& className) const {
  return Find(className) != nullptr;
}

CControlUI* CControlFactory::CreateFrameworkControl(const QString& tag) const {
  const Entry* entry = Find(tag);
  return entry && entry->framework ? entry->create() : nullptr;
}

CControlUI* CControlFactory::CreateProgramControl(const QString& tag) const {
  const Entry* entry = Find(tag);
  return entry && !entry->framework ? entry->create() : nullptr;
}

void CControlFactory::EnsureFrameworkControls() {
  if (frameworkRegistered_) return;
  frameworkRegistered_ = true;
#ifndef ORVIK_UI_NO_CONTROLS_REGISTRY
  registeringFramework_ = true;
  RegisterFrameworkControls();
  registeringFramework_ = false;
#endif
}

}  // namespace orvik::ui
