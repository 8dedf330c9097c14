// Where files go: the working folder, saving with a backup, preview copies.
#pragma once

#include <string>
#include <string_view>

#include "document.h"

namespace tarmelin {

/// The working folder: the process's current directory, whatever its length;
/// the system's temporary folder when the current directory cannot be read.
std::string WorkingFolder();

/// The preview folder under `workDir`: workDir + "/temp", joined as texts.
std::string TempFolder(const std::string& workDir);

/// Creates the preview folder when no folder of that name exists (one level
/// only); reports nothing.
void EnsureTempFolder(const std::string& workDir) noexcept;

/// The backup name: the file name exactly as given, followed by "_bak".
std::string BackupName(const std::string& fileName);

/// The file-name part of a path: everything after the last "/", or the whole
/// text: "site/index.htm" gives "index.htm", "dir/" gives "".
std::string_view FileNamePart(std::string_view path) noexcept;

/// The preview path: workDir + "/temp/~" + the file-name part of the trimmed
/// file name text.
std::string PreviewPath(const std::string& workDir, std::string_view fileNameText);

/// Writes the document's bytes (each line and its terminator) to the open
/// file `fd` in large batches; false with errno set on failure.
bool WriteDocumentTo(int fd, const Document& doc, LineEnds ends = LineEnds::Cr);

/// Writes the document (CR LF after each line, LF with LineEnds::Lf) to
/// `path`, creating it or replacing its content. Throws IoError naming the
/// file.
void WriteDocument(const Document& doc, const std::string& path, LineEnds ends = LineEnds::Cr);

/// Saves the document under `fileName` (used exactly as given) without ever
/// losing the page: the new bytes go to a temporary file in the page's folder
/// first; the old page is kept under BackupName(fileName) only when no file of
/// that name exists yet; then the page is replaced in one step, keeping its
/// permissions. On failure the page is as it was, an existing backup is
/// untouched, no temporary file is left, and IoError names the file. Lines
/// end as `ends` writes them.
void SaveWithBackup(const Document& doc, const std::string& fileName, LineEnds ends = LineEnds::Cr);

/// Writes the preview copy of the document and gives its path.
std::string WritePreview(const Document& doc, const std::string& workDir,
                         std::string_view fileNameText);

}  // namespace tarmelin
