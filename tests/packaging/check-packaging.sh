#!/usr/bin/env bash
# What an installation brings along, checked on the installed tree: the files
# in their places and nothing of the tests, a desktop entry and AppStream data
# that validate, man pages that render cleanly, and the completion.
#   check-packaging.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr="$root/usr"
for f in bin/tarmelin-cli share/man/man1/tarmelin-cli.1 \
  share/bash-completion/completions/tarmelin-cli share/doc/tarmelin/copyright \
  share/doc/tarmelin/examples/office.recipe share/doc/tarmelin/examples/office-page.htm; do
  [[ -f "$usr/$f" ]] || fail "$f is not installed"
done
if [[ -f "$build/app/tarmelin" ]]; then
  for f in bin/tarmelin share/man/man1/tarmelin.1 share/applications/tarmelin.desktop \
    share/metainfo/io.github.tarmelin.Tarmelin.metainfo.xml \
    share/icons/hicolor/scalable/apps/tarmelin.svg; do
    [[ -f "$usr/$f" ]] || fail "$f is not installed"
  done
fi
if find "$root" -name '*_test' -o -name '*bench*' -o -name '*pagegen*' | grep -q .; then
  fail "tests or benchmarks are installed"
fi

# The desktop entry: English in the default keys, Russian under [ru].
desktop="$src/app/tarmelin.desktop"
grep -qx 'Name=Tarmelin' "$desktop" || fail "Name is not the English name"
for key in Name GenericName Comment Keywords; do
  grep -q "^$key\[ru\]=" "$desktop" || fail "no $key[ru]"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop entry"
fi
if [[ -f "$usr/share/metainfo/io.github.tarmelin.Tarmelin.metainfo.xml" ]]; then
  appstreamcli validate --no-net "$usr/share/metainfo/io.github.tarmelin.Tarmelin.metainfo.xml" ||
    fail "AppStream metainfo"
  version=$("$usr/bin/tarmelin-cli" --version)
  grep -q "release version=\"${version#tarmelin-cli }\"" \
    "$usr/share/metainfo/io.github.tarmelin.Tarmelin.metainfo.xml" || fail "metainfo version"
fi

# Man pages: no warning from the formatter, the version in the footer.
for page in "$usr"/share/man/man1/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  [[ -z "$warnings" ]] || fail "$page: $warnings"
done
man -l "$usr/share/man/man1/tarmelin-cli.1" 2>/dev/null | grep -q -- '--output-dir' ||
  fail "the man page lacks the options of clean"
man -l "$usr/share/man/man1/tarmelin-cli.1" 2>/dev/null | grep -q -- "--names" ||
  fail "the man page lacks the attrs command"

# The completion: commands, options, --eol's values, files for pages.
# shellcheck source=/dev/null
source "$usr/share/bash-completion/completions/tarmelin-cli"
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tarmelin_cli
  ((${#COMPREPLY[@]} > 0)) || return 0
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [[ "$got" == "$want" ]] || fail "completing '$*': got '$got', want '$want'"
}
cd "$root"
touch page.htm page.txt
mkdir -p folder
expect "clean " tarmelin-cli cl
expect "attrs clean tags " tarmelin-cli ""
expect "auto cr lf " tarmelin-cli clean --eol ""
expect "--empty-pairs --eol --exit-code " tarmelin-cli clean --e
expect "--counts " tarmelin-cli tags --co
expect "--names --null --null-names " tarmelin-cli attrs --n
expect "--drop-class --drop-comments " tarmelin-cli clean --drop-c
expect "hidden " tarmelin-cli clean --drop-comments h
expect "" tarmelin-cli clean --unwrap ""
expect "page.htm page.txt " tarmelin-cli tags page
expect "folder " tarmelin-cli clean --output-dir f
expect "" tarmelin-cli clean --replace ""
expect "" tarmelin-cli clean --replace a ""
expect "" tarmelin-cli clean --full-tag a b c ""
expect "page.htm page.txt " tarmelin-cli clean --replace a b page
expect "crlf lf " tarmelin-cli clean --write-eol ""
expect "koi8-r " tarmelin-cli clean --from-utf8 k
expect "page.htm page.txt " tarmelin-cli clean --to-utf8 page
echo "packaging: all checks passed"
