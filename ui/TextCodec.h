// How page bytes are shown as text, and how typed text goes back to bytes.
//
// Commands always work on the bytes; this is only for display and editing.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core/document.h"

namespace tarmelin::ui {

enum class Encoding { Utf8, Windows1251, Koi8R, Cp866, Iso8859_5, Windows1252 };

/// The encoding's usual name ("UTF-8", "windows-1251", ...).
QString EncodingName(Encoding enc);

/// UTF-8 when every line is valid UTF-8, windows-1251 otherwise.
Encoding DetectEncoding(const tarmelin::Document& doc);

/// Bytes shown as text in `enc` (for lists and captions).
QString DecodeBytes(std::string_view bytes, Encoding enc);

}  // namespace tarmelin::ui
