// The layout builder: makes a control tree from a layout file.
//
// A layout file has a root <Window size="w,h" mininfo="w,h" maxinfo="w,h"
// caption="l,t,r,b" sizebox="l,t,r,b"> holding <Font .../>, <Default
// name="Tag" value='attr="..."'/> and exactly one root control element; a
// sub-layout may also be a bare control element. The window attributes are
// taken only while the manager has no root yet (the window's own layout).
//
// For each control element the builder
//   1. creates the control: the framework's own tags first, then the
//      create-control callback, then the classes registered with
//      CControlFactory (tags compared without regard to case);
//   2. applies the tag's default attributes, then the element's attributes
//      in document order (SetAttribute);
//   3. builds the children into it (containers only);
//   4. adds it to its parent and calls Init() (DoInit once).
// <ChildLayout xmlfile="..."> is filled from that file and <Include
// source="..." count="n"> adds the root of that file n times, both with the
// same callback.
//
// Errors never crash and are written to the debug log as "file:line: ...":
// a missing file or malformed XML gives no tree (nullptr); an unknown tag is
// skipped together with its children, and the rest of the layout is built.
#pragma once

#include <QString>
#include <memory>

#include "ui/framework/paint_manager.h"

namespace orvik::ui {

class CContainerUI;

class CDialogBuilder {
 public:
  using CreateControlCallback = CPaintManagerUI::CreateControlCallback;

  // xml is a resource id of res.xml or a skin-relative (or absolute) path.
  // With a parent container the root is added to it. Returns the root, or
  // nullptr on failure.
  CControlUI* Create(const QString& xml, CPaintManagerUI* manager,
                     CreateControlCallback callback = {}, CControlUI* parent = nullptr);
  // The same from layout text; sourceName names it in debug lines.
  CControlUI* CreateFromText(const QString& text, const QString& sourceName,
                             CPaintManagerUI* manager, CreateControlCallback callback = {},
                             CControlUI* parent = nullptr);

  // The last error of this builder as written to the debug log.
  QString GetLastError() const { return lastError_; }

  // Includes nested deeper than this are refused (a file including itself).
  static constexpr int kMaxDepth = 16;
  // "count" of <Include> is capped so a typo cannot exhaust memory.
  static constexpr int kMaxIncludeCount = 1000;

 private:
  struct Node;
  struct Context;
  static std::unique_ptr<Node> ParseXml(const QString& text, QString* error, qint64* errorLine);
  CControlUI* BuildDocument(const QString& text, const QString& sourceName, Context& ctx,
                            CControlUI* parent);
  CControlUI* BuildFile(const QString& xml, Context& ctx, CControlUI* parent);
  CControlUI* BuildElement(const Node& node, Context& ctx, CControlUI* parent);
  void BuildChildren(const Node& node, Context& ctx, CControlUI* parent);
  CControlUI* CreateByTag(const QString& tag, Context& ctx);
  void ApplyWindowElement(const Node& node, Context& ctx);
  void Error(const Context& ctx, qint64 line, const QString& message);

  QString lastError_;
};

}  // namespace orvik::ui
