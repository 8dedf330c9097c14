// Where files go: the working folder, saving with a backup, preview copies.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/page/document.h"
#include "core/page/page.h"

namespace tarmelin {

/// The working folder: the process's current directory, whatever its length;
/// the system's temporary folder when the current directory cannot be read.
std::string WorkingFolder();

/// The preview folder under `workDir`: workDir + "/temp", joined as texts.
std::string TempFolder(const std::string& workDir);

/// Creates the preview folder when no folder of that name exists (one level
/// only); reports nothing. Nothing is made at the root of the file system
/// ("//temp"): previews from there go to the private folder.
void EnsureTempFolder(const std::string& workDir) noexcept;

/// The backup name: the file name exactly as given, followed by "_bak".
std::string BackupName(const std::string& fileName);

/// The file-name part of a path: everything after the last "/", or the whole
/// text: "site/index.htm" gives "index.htm", "dir/" gives "".
std::string_view FileNamePart(std::string_view path) noexcept;

/// The preview path in the working folder: workDir + "/temp/~" + the
/// file-name part of the trimmed file name text. WritePreview may put the
/// copy elsewhere (PreviewFolder).
std::string PreviewPath(const std::string& workDir, std::string_view fileNameText);

/// The user's own preview folder, used when the working folder's cannot be
/// trusted: "$XDG_RUNTIME_DIR/tarmelin-preview" when that runtime folder is
/// the user's, otherwise "<temporary folder>/tarmelin-preview-UID"; mode
/// 0700, the same every time. Created when missing; throws IoError naming it
/// when something else stands there (a link, a file, another user's folder).
std::string PrivatePreviewFolder();

/// The folder a preview copy goes to: TempFolder(workDir) when it is a real
/// folder (not a link) owned by this user; PrivatePreviewFolder() when the
/// working folder is the root of the file system, when something else
/// stands under "temp" (a link, a file, someone else's folder), and when
/// "temp" is missing because the working folder cannot be written. A "temp"
/// removed since start-up from a folder that can be written is still named
/// here: the preview then fails, naming the copy.
std::string PreviewFolder(const std::string& workDir);

/// Writes the document (CR LF after each line, LF with LineEnds::Lf, then
/// `tail` as it is) to
/// `path` in place, creating it or truncating it. Throws IoError naming the
/// file. For pages and outputs use SaveWithBackup or CommitDocument, which
/// never leave a half-written file.
void WriteDocument(const Document& doc, const std::string& path, std::string_view tail,
                   LineEnds ends);

/// Writes the document's bytes (each line and its terminator: CR LF, or LF
/// with LineEnds::Lf) to the open file `fd` in large batches; false with
/// errno set on failure.
bool WriteDocumentTo(int fd, const Document& doc, LineEnds ends);

/// What a save did about the backup.
struct SaveResult {
  /// This save kept the page as it was under BackupName(fileName).
  bool backupMade = false;
  /// Empty, or why this save made no backup although the page existed and
  /// no earlier backup was there: something else stands under the backup
  /// name ("index.htm_bak is a FIFO, not a regular file"). The page was saved
  /// all the same; the caller tells the user ("saved without a backup: ...").
  std::string noBackupReason;
};

/// Saves the document under `fileName` (used exactly as given) without ever
/// losing the page, and gives what it did about the backup: CommitDocument
/// with `backup` and `sync` set and no identity to check.
///
/// The new bytes (the document, CR LF after each line, then `tail`, the
/// bytes from the page's first 0x1A on as reading gave them) go to a
/// temporary file in the page's folder, made 0600 and given the page's
/// owner (or at least its group), its user extended attributes and access
/// list, and its mode before any byte is written; it is synced, then the
/// page is replaced in one step. The old page is kept under
/// BackupName(fileName) only when nothing of that name exists yet: as a
/// second name of the page, or as a copy when the page has other names
/// (an edit through them must not change the backup). A regular file of
/// that name is an earlier backup and stays; anything else
/// there (a symbolic link, never followed, a folder, a FIFO, a device) stays
/// too and the save reports that it made no backup. A backup that has to be
/// copied is copied under a temporary name and put in place whole.
///
/// Refused with IoError, the page left as it was: an empty name or one
/// holding a NUL byte, a folder, anything but a regular file, a dangling
/// link, a page this user may not write, and a symbolic link (or a link on
/// the way to the page) owned neither by this user nor by the owner of the
/// folder it stands in (the kernel's rule for sticky folders, applied in
/// every folder: a link planted by a neighbour is never followed). A link
/// that passes stays a link; the page it leads to is saved. On failure the
/// page is as it was, an existing backup is untouched, no temporary file is
/// left, and IoError names the file.
SaveResult SaveWithBackup(const Document& doc, const std::string& fileName, std::string_view tail,
                          LineEnds ends);

/// Takes the next bytes of a file being written; throws IoError naming the
/// file when they cannot be written.
using BytesSink = std::function<void(std::string_view bytes)>;

/// Hands every byte of a file, in order, to the sink; may throw (IoError
/// naming where it reads from, std::bad_alloc).
using ProduceBytes = std::function<void(const BytesSink& sink)>;

/// How a file is committed (CommitDocument, CommitAsMade).
struct CommitOptions {
  /// Keep the old file under BackupName the first time (a save over a page).
  bool backup = false;
  /// The new bytes on disk before the rename; without it, readers and
  /// signals still see whole files only (an output tree made from pages that
  /// are still there).
  bool sync = true;
  /// Make the missing folders on the way (an output tree).
  bool makeFolders = false;
  /// The file must still be this one just before the rename (the page that
  /// was read and is saved back over): otherwise nothing is replaced and
  /// IoError says the page changed meanwhile.
  std::optional<FileIdentity> unchangedSince;
};

/// The one commit every written page goes through: a temporary file beside
/// the target, made 0600 with the target's owner, attributes and mode, the
/// bytes in, synced, then the backup (with `options.backup`), then the
/// rename over `path`. Every folder on the way is opened by handle, name by
/// name, and a symbolic link (in the way or under the name) is followed
/// only when it belongs to this user or to the owner of the folder it
/// stands in; a link swapped in meanwhile is not followed either. Without a
/// backup or an identity to check, a FIFO or a character device under that
/// name (a pipe, /dev/stdout) is written into directly. Temporary names fit
/// the folder's limit on a name's length. What SaveWithBackup says about a
/// refused page, a backup name taken and a failure holds here too.
SaveResult CommitDocument(const Document& doc, std::string_view tail, LineEnds ends,
                          const std::string& path, const CommitOptions& options);

/// CommitDocument for bytes made while they are written (a page cleaned as
/// it is read); whatever `produce` throws leaves `path` as it was and
/// removes the temporary file, then goes on to the caller.
SaveResult CommitAsMade(const ProduceBytes& produce, const std::string& path,
                        const CommitOptions& options);

/// Writes the preview copy of the document and gives its path: the copy
/// goes to a temporary file in PreviewFolder(workDir), renamed over "~NAME"
/// there, so whatever stands under that name (a link, a FIFO, an old copy)
/// is replaced, never followed or opened. Throws IoError naming the copy.
std::string WritePreview(const Document& doc, const std::string& workDir,
                         std::string_view fileNameText);

}  // namespace tarmelin
