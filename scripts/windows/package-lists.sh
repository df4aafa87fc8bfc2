#!/usr/bin/env bash
# Writes the installer's file lists from the package folder that stage.sh laid out:
#   package-lists.sh <stage dir> <output dir>
#
# <output dir>/install_files.nsh   for each folder of the package, top first, the folder
#                                  (QUILL_FOLDER) and its files (QUILL_FILE), paths relative to it;
# <output dir>/uninstall_files.nsh a Delete for each of those files and a plain RMDir (never /r)
#                                  for each folder, deepest first, under $INSTDIR.
# Both come from one listing, so the uninstaller removes exactly what the installer copied and
# a folder only once it is empty: a file the user put there keeps it and its folders. The
# macros are packaging/windows/quillmere.nsi's; the lists are written as UTF-8.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <stage dir> <output dir>" >&2
    exit 2
fi
stage=$1
out=$2
die() { echo "package-lists: $*" >&2; exit 1; }
[ -d "$stage" ] || die "no package folder at $stage"
mkdir -p "$out"

listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
# One line per entry: "d <path>" or "f <path>", paths relative to the package folder, in one
# fixed order (a folder's files before its subfolders' entries).
(cd "$stage" && find . -mindepth 1 \( -type d -printf 'd %P\n' \) -o \( -type f -printf 'f %P\n' \) \
    -o -printf 'x %P\n') | LC_ALL=C sort -k2 >"$listing"

# Names NSIS would read as something else (a variable, the end of the string) or that cannot be a
# Windows file name are refused rather than mangled.
while IFS= read -r entry; do
    kind=${entry%% *}
    path=${entry#* }
    [ "$kind" != x ] || die "neither a file nor a folder: $path"
    case $path in
        *'$'* | *'"'* | *'`'* | *\\* | *[[:cntrl:]]*) die "a name the installer cannot carry: $path" ;;
    esac
done <"$listing"
[ -s "$listing" ] || die "the package folder $stage is empty"
# Windows does not tell names apart by case: two such would be one file there.
same=$(cut -d' ' -f2- "$listing" | LC_ALL=C sort -f | uniq -di)
[ -z "$same" ] || die "names that differ only in case: $same"

windows_path() { printf '%s' "${1//\//\\}"; }
header="; Made by scripts/windows/package-lists.sh from the package folder: do not edit."

# Each folder's files, by folder ("." for the top one).
declare -A files_in=()
folders=(.)
while IFS= read -r entry; do
    path=${entry#* }
    if [ "${entry%% *}" = d ]; then
        folders+=("$path")
    else
        folder=.
        [ "${path%/*}" = "$path" ] || folder=${path%/*}
        files_in[$folder]+="!insertmacro QUILL_FILE \"$(windows_path "$path")\""$'\n'
    fi
done <"$listing"

{
    echo "$header"
    for folder in "${folders[@]}"; do
        if [ "$folder" = . ]; then
            echo '!insertmacro QUILL_FOLDER ""'
        else
            echo "!insertmacro QUILL_FOLDER \"\\$(windows_path "$folder")\""
        fi
        printf '%s' "${files_in[$folder]:-}"
    done
} >"$out/install_files.nsh"

{
    echo "$header"
    while IFS= read -r entry; do
        if [ "${entry%% *}" = f ]; then
            echo "Delete \"\$INSTDIR\\$(windows_path "${entry#* }")\""
        fi
    done <"$listing"
    # Reverse order puts every folder after the folders inside it.
    while IFS= read -r entry; do
        if [ "${entry%% *}" = d ]; then
            echo "RMDir \"\$INSTDIR\\$(windows_path "${entry#* }")\""
        fi
    done < <(LC_ALL=C sort -r -k2 "$listing")
} >"$out/uninstall_files.nsh"

echo "Package lists: $(grep -c '^Delete' "$out/uninstall_files.nsh") files, $(grep -c '^RMDir' "$out/uninstall_files.nsh") folders in $out"
