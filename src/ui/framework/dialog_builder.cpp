#include "ui/framework/dialog_builder.h"

#include <QFile>
#include <QXmlStreamReader>
#include <memory>
#include <utility>
#include <vector>

#include "platform/debug_log.h"
#include "ui/framework/attributes.h"
#include "ui/framework/containers.h"
#include "ui/framework/control_factory.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {

struct CDialogBuilder::Node {
  QString tag;
  std::vector<std::pair<QString, QString>> attrs;
  std::vector<std::unique_ptr<Node>> children;
  qint64 line = 0;

  QString Attr(const char* name) const {
    for (const auto& [key, value] : attrs) {
      if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }
  bool Is(const char* name) const {
    return tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
  }
};

struct CDialogBuilder::Context {
  CPaintManagerUI* manager = nullptr;
  CreateControlCallback callback;
  QString source;
  int depth = 0;
};

CControlUI* CDialogBuilder::Create(const QString& xml, CPaintManagerUI* manager,
                                   CreateControlCallback callback, CControlUI* parent) {
  Context ctx;
  ctx.manager = manager;
  ctx.callback = std::move(callback);
  return BuildFile(xml, ctx, parent);
}

CControlUI* CDialogBuilder::CreateFromText(const QString& text, const QString& sourceName,
                                           CPaintManagerUI* manager, CreateControlCallback callback,
                                           CControlUI* parent) {
  Context ctx;
  ctx.manager = manager;
  ctx.callback = std::move(callback);
  ctx.source = sourceName;
  return BuildDocument(text, sourceName, ctx, parent);
}

void CDialogBuilder::Error(const Context& ctx, qint64 line, const QString& message) {
  lastError_ = line > 0 ? QStringLiteral("%1:%2: %3").arg(ctx.source).arg(line).arg(message)
                        : QStringLiteral("%1: %2").arg(ctx.source, message);
  platform::DebugLine(platform::LogCategory::Ui, lastError_.toStdString());
}

CControlUI* CDialogBuilder::BuildFile(const QString& xml, Context& ctx, CControlUI* parent) {
  Context fileCtx = ctx;
  fileCtx.source = xml;
  if (ctx.depth >= kMaxDepth) {
    Error(ctx, 0, QStringLiteral("layouts nested too deep at \"%1\"").arg(xml));
    return nullptr;
  }
  const QString path =
      CPaintManagerUI::ResolvePath(CResourceManager::GetInstance().ResolveResource(xml));
  QFile file(path);
  if (xml.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    Error(fileCtx, 0, QStringLiteral("cannot open layout (%1)").arg(path));
    return nullptr;
  }
  const QString text = QString::fromUtf8(file.readAll());
  return BuildDocument(text, xml, fileCtx, parent);
}

CControlUI* CDialogBuilder::BuildDocument(const QString& text, const QString& sourceName,
                                          Context& ctx, CControlUI* parent) {
  ctx.source = sourceName;
  if (ctx.manager == nullptr) {
    Error(ctx, 0, QStringLiteral("no paint manager"));
    return nullptr;
  }
  QString error;
  qint64 errorLine = 0;
  std::unique_ptr<Node> root = ParseXml(text, &error, &errorLine);
  if (!root) {
    Error(ctx, errorLine, error);
    return nullptr;
  }
  const Node* controlNode = root.get();
  if (root->Is("Window")) {
    ApplyWindowElement(*root, ctx);
    controlNode = nullptr;
    for (const auto& child : root->children) {
      if (child->Is("Font") || child->Is("Default") || child->Is("Image")) continue;
      if (controlNode == nullptr) {
        controlNode = child.get();
      } else {
        Error(ctx, child->line, QStringLiteral("second root control <%1> ignored").arg(child->tag));
      }
    }
    if (controlNode == nullptr) {
      Error(ctx, root->line, QStringLiteral("no root control"));
      return nullptr;
    }
  }
  if (controlNode->Is("Include")) {
    Error(ctx, controlNode->line, QStringLiteral("<Include> cannot be the root control"));
    return nullptr;
  }
  return BuildElement(*controlNode, ctx, parent);
}

void CDialogBuilder::ApplyWindowElement(const Node& node, Context& ctx) {
  CPaintManagerUI* pm = ctx.manager;
  if (pm->GetRoot() == nullptr) {
    for (const auto& [name, value] : node.attrs) {
      const QString key = name.toLower();
      if (key == QLatin1String("size")) {
        if (auto size = ParseSize(value)) pm->SetInitSize(*size);
      } else if (key == QLatin1String("mininfo")) {
        if (auto size = ParseSize(value)) pm->SetMinInfo(*size);
      } else if (key == QLatin1String("maxinfo")) {
        if (auto size = ParseSize(value)) pm->SetMaxInfo(*size);
      } else if (key == QLatin1String("caption")) {
        if (auto m = ParseMargins(value)) pm->SetCaption(*m);
      } else if (key == QLatin1String("sizebox")) {
        if (auto m = ParseMargins(value)) pm->SetSizeBox(*m);
      }
    }
  }
  for (const auto& child : node.children) {
    if (child->Is("Font")) {
      const QString family = child->Attr("name");
      const int size = ParseInt(child->Attr("size")).value_or(14);
      const bool bold = ParseBool(child->Attr("bold"));
      const bool underline = ParseBool(child->Attr("underline"));
      const bool italic = ParseBool(child->Attr("italic"));
      const bool shared = ParseBool(child->Attr("shared"));
      if (size <= 0 || size > 500) {
        Error(ctx, child->line, QStringLiteral("font size %1 ignored").arg(size));
        continue;
      }
      if (auto id = ParseInt(child->Attr("id"))) {
        pm->AddFont(*id, family, size, bold, underline, italic, shared);
      }
      if (ParseBool(child->Attr("default"))) {
        pm->SetDefaultFont(family, size, bold, underline, italic, shared);
      }
    } else if (child->Is("Default")) {
      const QString name = child->Attr("name");
      if (!name.isEmpty()) pm->AddDefaultAttributeList(name, child->Attr("value"));
    }
  }
}

CControlUI* CDialogBuilder::CreateByTag(const QString& tag, Context& ctx) {
  auto is = [&](const char* name) {
    return tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
  };
  if (is("Control")) return new CControlUI;
  if (is("Container")) return new CContainerUI;
  if (is("VerticalLayout")) return new CVerticalLayoutUI;
  if (is("HorizontalLayout")) return new CHorizontalLayoutUI;
  if (is("TabLayout")) return new CTabLayoutUI;
  if (is("ChildLayout")) return new CChildLayoutUI;
  CControlFactory& factory = CControlFactory::GetInstance();
  factory.EnsureFrameworkControls();
  if (CControlUI* control = factory.CreateFrameworkControl(tag)) return control;
  if (ctx.callback) {
    if (CControlUI* control = ctx.callback(tag)) return control;
  }
  return factory.CreateProgramControl(tag);
}

void CDialogBuilder::BuildChildren(const Node& node, Context& ctx, CControlUI* parent) {
  for (const auto& child : node.children) BuildElement(*child, ctx, parent);
}

CControlUI* CDialogBuilder::BuildElement(const Node& node, Context& ctx, CControlUI* parent) {
  auto* container = qobject_cast<CContainerUI*>(parent);
  if (node.Is("Include")) {
    if (container == nullptr) {
      Error(ctx, node.line, QStringLiteral("<Include> outside a container ignored"));
      return nullptr;
    }
    const QString source = node.Attr("source");
    int count = ParseInt(node.Attr("count")).value_or(1);
    if (count > kMaxIncludeCount) {
      Error(ctx, node.line,
            QStringLiteral("include count %1 capped at %2").arg(count).arg(kMaxIncludeCount));
      count = kMaxIncludeCount;
    }
    CControlUI* last = nullptr;
    Context sub = ctx;
    ++sub.depth;
    for (int i = 0; i < count; ++i) {
      last = BuildFile(source, sub, parent);
      if (last == nullptr) break;  // the error is logged once, not count times
    }
    return last;
  }

  CControlUI* control = CreateByTag(node.tag, ctx);
  if (control == nullptr) {
    Error(ctx, node.line,
          QStringLiteral("unknown tag <%1> skipped with its children").arg(node.tag));
    return nullptr;
  }
  if (parent != nullptr && container == nullptr) {
    Error(ctx, node.line,
          QStringLiteral("<%1> inside <%2>, which takes no children; skipped")
              .arg(node.tag, parent->GetClass()));
    delete control;
    return nullptr;
  }
  control->SetManager(ctx.manager);
  const QString defaults = ctx.manager->GetDefaultAttributeList(node.tag);
  if (!defaults.isEmpty()) control->ApplyAttributeList(defaults);
  for (const auto& [name, value] : node.attrs) control->SetAttribute(name, value);

  if (auto* child = qobject_cast<CChildLayoutUI*>(control);
      child != nullptr && !child->GetChildLayoutXML().isEmpty()) {
    Context sub = ctx;
    ++sub.depth;
    child->filled_ = true;
    BuildFile(child->GetChildLayoutXML(), sub, child);
  }
  if (!node.children.empty()) {
    if (qobject_cast<CContainerUI*>(control) != nullptr) {
      BuildChildren(node, ctx, control);
    } else {
      Error(ctx, node.line,
            QStringLiteral("children of <%1> ignored: it is not a container").arg(node.tag));
    }
  }
  if (container != nullptr) container->Add(control);
  control->Init();
  return control;
}

std::unique_ptr<CDialogBuilder::Node> CDialogBuilder::ParseXml(const QString& text, QString* error,
                                                               qint64* errorLine) {
  QXmlStreamReader xml(text);
  std::unique_ptr<Node> root;
  std::vector<Node*> stack;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      auto node = std::make_unique<Node>();
      node->tag = xml.name().toString();
      node->line = xml.lineNumber();
      for (const QXmlStreamAttribute& attr : xml.attributes()) {
        node->attrs.emplace_back(attr.qualifiedName().toString(), attr.value().toString());
      }
      Node* raw = node.get();
      if (stack.empty()) {
        root = std::move(node);
      } else {
        stack.back()->children.push_back(std::move(node));
      }
      stack.push_back(raw);
    } else if (xml.isEndElement()) {
      if (!stack.empty()) stack.pop_back();
    }
  }
  if (xml.hasError()) {
    *error = xml.errorString();
    *errorLine = xml.lineNumber();
    return nullptr;
  }
  if (!root) {
    *error = QStringLiteral("no root element");
    return nullptr;
  }
  return root;
}

}  // namespace orvik::ui
