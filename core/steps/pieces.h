// A list of markup steps run on pieces of a big page at once.
//
// Each piece, a run of whole lines, goes through every step of the list as
// if it were a page of its own, small enough to stay in the cache through
// all of them. That gives what the whole page gives where every step ends a
// piece at rest (html_steps.h): nothing read before the cut reaches past
// it. Where a step does not, the piece is run again joined to the pieces
// after it, until the joined run ends at rest or the page does.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "core/page/lines.h"
#include "core/steps/steps.h"

namespace tarmelin {

/// About how many bytes of lines a piece holds.
inline constexpr std::size_t kMarkupPieceBytes = std::size_t{1} << 18;

/// How many lines further a cut may move to come after a line that ends
/// outside every tag and comment it opens: a cut inside one makes its
/// pieces run again joined, on one thread.
inline constexpr std::size_t kMarkupCutLookahead = 256;

/// Where the lines go as soon as the pieces they are in are final, in the
/// page's order, each line followed by `end`: a page cleaned into a file is
/// written while the pieces after run.
struct SettledLines {
  std::string_view end;
  std::function<void(std::string_view bytes)> write;
};

/// True when every step is a markup step (and there is at least one).
bool AllMarkupSteps(std::span<const Step> steps) noexcept;

/// Runs the steps on the document as RunSteps does, the pieces of about
/// `pieceBytes` (cut up to `lookahead` lines later) on up to `workers`
/// threads (0: as many as the machine has free), and tells true; the
/// document's lines and each step's count come out as the whole page's run
/// gives them. Tells false and leaves the document alone when the steps are
/// not all markup steps or the document gives a single piece. `progress`
/// hears the first step start, the lines done while the pieces run, then
/// each step's count in order (and the start of each after the first).
/// A page whose bytes only the document holds is rewritten where it stands:
/// should memory run out half-way, its lines are lost, as they are when a
/// step fails on it. With `settled`, the lines of each piece go there too
/// once final (the document still holds them all at the end); what its
/// `write` throws stops the run and comes out of it.
bool RunStepsInPieces(Document& doc, std::span<const Step> steps,
                      const StepsProgress* progress = nullptr,
                      std::size_t pieceBytes = kMarkupPieceBytes, unsigned workers = 0,
                      std::size_t lookahead = kMarkupCutLookahead,
                      const SettledLines* settled = nullptr);

}  // namespace tarmelin
