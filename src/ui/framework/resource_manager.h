// The resource manager (one per process, UI thread): resource ids of the
// skin ("res.xml") and the texts of the interface language.
//
// res.xml maps ids to skin-relative files:
//   <Res>
//     <Layout id="XML_MAIN" path="XML/main.xml"/>
//     <Image id="ICON_APP" path="common/app_icon.svg"/>
//   </Res>
// A language file holds the texts by id; "\n" in a value is a line break:
//   <Language name="English">
//     <Text id="tip_close" value="Close to tray"/>
//   </Language>
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace orvik::ui {

class CResourceManager {
 public:
  static CResourceManager& GetInstance();

  // Loads res.xml (a skin-relative or absolute path). The ids it holds
  // replace the ids of an earlier load. False (and nothing changes) when the
  // file is missing or not a valid <Res> document.
  bool LoadResource(const QString& file = QStringLiteral("res.xml"));
  // The skin-relative path of a resource id; empty when unknown.
  QString GetResourcePathOf(const QString& id) const;
  // An id of res.xml becomes its path; anything else is returned as is.
  QString ResolveResource(const QString& idOrPath) const;

  // Loads the texts of a language file (skin-relative or absolute). The new
  // texts replace the old ones as a whole. False (and the old texts stay)
  // when the file is missing or not a valid <Language> document.
  bool LoadLanguage(const QString& file);
  void SetLanguage(const QString& name) { language_ = name; }
  QString GetLanguage() const { return language_; }

  // The text of an id in the current language. An id the language lacks is
  // asked of the text query; when that has no text either, the id itself is
  // returned, so a missing translation shows but does no harm.
  QString GetText(const QString& id) const;
  // The text of id with its first "%d" replaced by number; every other "%"
  // sequence stays as written ("%%", "%s", "%n", ...), so a stray format
  // sequence in a language file can do no harm.
  QString FormatText(const QString& id, int64_t number) const;
  // The text of id with its "%s" replaced by the values in order; "%s"
  // beyond the values stay as written.
  QString FillText(const QString& id, const QStringList& values) const;
  // Re-resolves the texts of every live control that has a text id, in all
  // windows.
  void ReloadText();

  using TextQuery = std::function<QString(const QString& id)>;
  void SetTextQueryInterface(TextQuery query) { query_ = std::move(query); }

  // Forgets resources, texts, language and query.
  void Release();

 private:
  CResourceManager() = default;
  QHash<QString, QString> resources_;
  QHash<QString, QString> texts_;
  QString language_;
  TextQuery query_;
};

// The substitution of FormatText on a given text.
QString FormatNumberText(const QString& text, int64_t number);

}  // namespace orvik::ui
