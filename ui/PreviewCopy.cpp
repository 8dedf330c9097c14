#include "ui/PreviewCopy.h"

#include <QString>
#include <QUrl>

#include "core/text/text.h"

namespace tarmelin::ui {

namespace {

// Where a start tag named `name` begins in the line at or after `from`:
// "<" and the name in any case, then ">", a space or a line's end, so that
// "<HEADER>" is no "<HEAD>".
std::size_t FindStartTag(std::string_view line, std::string_view name, std::size_t from = 0) {
  for (std::size_t at = line.find('<', from); at != std::string_view::npos;
       at = line.find('<', at + 1)) {
    if (line.size() - at - 1 < name.size()) return std::string_view::npos;
    if (tarmelin::FindFolded(line.substr(at + 1, name.size()), name) != 0) continue;
    const std::size_t after = at + 1 + name.size();
    if (after == line.size() || line[after] == '>' || line[after] == ' ' || line[after] == '\t' ||
        line[after] == '\n' || line[after] == '/')
      return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string FolderUrl(const QString& folder) {
  QString path = folder;
  if (!path.endsWith(u'/')) path += u'/';
  std::string url = QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded).toStdString();
  // Safe inside a quoted attribute value.
  std::string escaped;
  for (const char c : url) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '"')
      escaped += "%22";
    else
      escaped += c;
  }
  return escaped;
}

tarmelin::Document WithBase(tarmelin::Document doc, std::string_view url) {
  for (const std::string_view line : doc)
    if (FindStartTag(line, "BASE") != std::string_view::npos) return doc;
  const std::string base = "<base href=\"" + std::string(url) + "\">";
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const std::string_view line = doc[i];
    const std::size_t head = FindStartTag(line, "HEAD");
    if (head == std::string_view::npos) continue;
    const std::size_t end = line.find('>', head);
    // A <HEAD> tag that goes on past its line: the top will do.
    if (end == std::string_view::npos) break;
    doc.set(i, std::string(line.substr(0, end + 1)) + base + std::string(line.substr(end + 1)));
    return doc;
  }
  if (doc.empty())
    doc.push_back(base);
  else
    doc.set(0, base + std::string(doc[0]));
  return doc;
}

}  // namespace tarmelin::ui
