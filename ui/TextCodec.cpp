#include "ui/TextCodec.h"

namespace tarmelin::ui {

QString EncodingName(Encoding) { return QStringLiteral("UTF-8"); }

Encoding DetectEncoding(const tarmelin::Document&) { return Encoding::Utf8; }

QString DecodeBytes(std::string_view bytes, Encoding) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace tarmelin::ui
