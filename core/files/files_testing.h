// Seams that let tests make saving fail or stop at any of its steps.
//
// Only tests use these; the program never sets them.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tarmelin::testing {

/// The write call used for every document written (nullptr: the system's).
using WriteFn = ssize_t (*)(int fd, const void* data, std::size_t size);
void SetWriteFunction(WriteFn fn) noexcept;

/// Called by every commit (CommitDocument, CommitAsMade) after each step,
/// with the step's name: "temp-created" (the temporary file made and given
/// the page's owner, attributes and mode, no byte in it yet), "written",
/// "synced", "backup-kept", "replaced".
using SaveStepFn = void (*)(const char* step);
void SetSaveStepHook(SaveStepFn fn) noexcept;

}  // namespace tarmelin::testing
