#!/usr/bin/env bash
# Includes run only downwards:
#   core:        platform <- index <- reading <- sharing
#   application: (the whole core) <- theme <- viewer <- viewmodel <- window, sheets
# window and sheets stand side by side and neither includes the other; the
# core includes nothing of the application, quillstone-mcp nothing of the
# application either. Every source below those folders counts, sub-folders
# and every C/C++ file kind included, and so does every include that names a
# project folder, written with quotes or angle brackets or relative ("../").
# Prints every include that breaks the order, with its file and line.
set -u
root="${QUILLSTONE_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
root="$(cd "$root" && pwd -P)"

# The floor of a project folder in RANK: 0-3 the core, 10-13 the
# application, 20 the MCP program; empty for any other name. (Functions here
# answer in variables: a subshell per include would make the check slow.)
rank() {
    case "$1" in
        platform) RANK=0 ;;
        index) RANK=1 ;;
        reading) RANK=2 ;;
        sharing) RANK=3 ;;
        theme) RANK=10 ;;
        viewer) RANK=11 ;;
        viewmodel) RANK=12 ;;
        window | sheets) RANK=13 ;;
        quillstone-mcp) RANK=20 ;;
        *) RANK="" ;;
    esac
}

# The project folder an include names, in TO; empty for a header of the
# system or a library (<vector>, <QWidget>, <nlohmann/json.hpp>).
# $1: folder of the including file, $2: its path under the root, $3: the
# include as written, with its quotes or brackets.
folderOf() {
    local from="$1" file="$2" written="$3" inner first resolved
    inner="${written:1:${#written}-2}"
    TO=""
    case "$inner" in
        ./* | ../*)
            # Relative to the including file: where does it land?
            resolved="$(realpath -m "$root/$(dirname "$file")/$inner")"
            resolved="${resolved#"$root"/}"
            case "$resolved" in
                QuillstoneCore/*/* | QuillstoneApp/*/*) resolved="${resolved#*/}"; TO="${resolved%%/*}" ;;
                QuillstoneApp/* | quillstone-mcp/*) TO="${resolved%%/*}" ;;
                *) TO="outside" ;;
            esac
            return ;;
    esac
    case "$inner" in
        QuillstoneCore/*/*) inner="${inner#QuillstoneCore/}" ;;
        QuillstoneApp/*/*) inner="${inner#QuillstoneApp/}" ;;
        QuillstoneApp/*) TO="QuillstoneApp"; return ;;
    esac
    case "$inner" in
        */*)
            first="${inner%%/*}"
            rank "$first"
            if [ -n "$RANK" ]; then TO="$first"; return; fi
            # A quoted path into no project folder is a mistake; a bracketed
            # one belongs to a library.
            [ "${written:0:1}" = '"' ] && TO="unknown:$first"
            return ;;
        *)
            # A bare quoted name is the including file's own folder.
            [ "${written:0:1}" = '"' ] && TO="$from"
            return ;;
    esac
}

check() {
    # $1: folder of the including file, $2: the folder its include names;
    # sets REASON when the include runs the wrong way.
    local from="$1" to="$2" fromRank toRank
    REASON=""
    case "$to" in
        "") return ;;
        QuillstoneApp) [ "$from" = QuillstoneApp ] || REASON="may not include the application's program"; return ;;
        outside) REASON="reaches outside the project's source folders"; return ;;
        unknown:*) REASON="not a project folder: ${to#unknown:}"; return ;;
    esac
    [ "$from" = QuillstoneApp ] && return # main.cpp stands on everything
    rank "$from"; fromRank=$RANK
    rank "$to"; toRank=$RANK
    if [ "$toRank" -ge 20 ]; then
        REASON="may not include quillstone-mcp"
    elif [ "$fromRank" -lt 10 ] && [ "$toRank" -ge 10 ]; then
        REASON="the core may not include the application"
    elif [ "$fromRank" -ge 20 ] && [ "$toRank" -ge 10 ]; then
        REASON="quillstone-mcp may not include the application"
    elif [ "$toRank" -gt "$fromRank" ]; then
        REASON="$from may not include $to"
    elif [ "$toRank" = "$fromRank" ] && [ "$to" != "$from" ]; then
        REASON="$from and $to stand side by side: neither includes the other"
    fi
}

# The checker itself must catch a wrong include.
selftest_failures=0
while read -r from file written want; do
    folderOf "$from" "$file" "$written"
    check "$from" "$TO"
    got="$REASON"
    if { [ "$want" = ok ] && [ -n "$got" ]; } || { [ "$want" = bad ] && [ -z "$got" ]; }; then
        echo "checker wrong for $file: $written (expected $want, got '${got}')"
        selftest_failures=1
    fi
done <<'CASES'
platform QuillstoneCore/platform/A.cpp "platform/Utf8.h" ok
platform QuillstoneCore/platform/A.cpp "Utf8.h" ok
platform QuillstoneCore/platform/A.cpp <vector> ok
platform QuillstoneCore/platform/A.cpp <nlohmann/json.hpp> ok
platform QuillstoneCore/platform/A.cpp "index/VaultCrypto.h" bad
platform QuillstoneCore/platform/A.cpp <index/VaultCrypto.h> bad
platform QuillstoneCore/platform/A.cpp "../sharing/HexBytes.h" bad
platform QuillstoneCore/platform/A.cpp "../platform/HexBytes.h" ok
platform QuillstoneCore/platform/deep/A.h "../../index/X.h" bad
platform QuillstoneCore/platform/A.cpp "QuillstoneCore/index/X.h" bad
index QuillstoneCore/index/A.cpp "platform/PdfRect.h" ok
index QuillstoneCore/index/A.cpp "reading/OrtSecureZero.hpp" bad
reading QuillstoneCore/reading/A.cpp <index/OCRLineBox.h> ok
reading QuillstoneCore/reading/A.cpp "sharing/AutoUpdateVerifier.h" bad
sharing QuillstoneCore/sharing/A.cpp "reading/ForensicExporter.h" ok
sharing QuillstoneCore/sharing/A.cpp "viewer/PdfView.h" bad
sharing QuillstoneCore/sharing/A.cpp "elsewhere/Thing.h" bad
index QuillstoneCore/index/A.cpp "QuillstoneApp/main.h" bad
theme QuillstoneApp/theme/A.cpp "index/L10n.h" ok
theme QuillstoneApp/theme/A.cpp "viewer/ForensicPDFView.h" bad
viewer QuillstoneApp/viewer/A.cpp "theme/QuillstoneTheme.h" ok
viewer QuillstoneApp/viewer/A.cpp <viewmodel/VaultViewModel.h> bad
viewmodel QuillstoneApp/viewmodel/A.cpp "sharing/LANPortalServer.h" ok
viewmodel QuillstoneApp/viewmodel/A.cpp "window/ElidedLabel.h" bad
viewmodel QuillstoneApp/viewmodel/A.cpp "sheets/SavePanel.h" bad
window QuillstoneApp/window/A.cpp "viewmodel/VaultViewModel.h" ok
window QuillstoneApp/window/A.cpp "sheets/SavePanel.h" bad
sheets QuillstoneApp/sheets/A.cpp "window/ElidedLabel.h" bad
QuillstoneApp QuillstoneApp/main.cpp "window/QuillstoneMainApp.h" ok
quillstone-mcp quillstone-mcp/main.cpp "sharing/QuillstoneMCPService.h" ok
quillstone-mcp quillstone-mcp/main.cpp "viewmodel/VaultViewModel.h" bad
CASES
[ "$selftest_failures" = 0 ] || exit 1

failures=0
report() { # file line written reason (line 0: the file itself)
    if [ "$2" = 0 ]; then echo "$1: $4"; else echo "$1:$2: #include $3: $4"; fi
    failures=$((failures + 1))
}

# Every C/C++ source and header below a folder, sub-folders included.
sources() {
    [ -d "$1" ] || return 0
    find "$1" -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inl' \
        -o -name '*.ipp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \) | sort
}

includeLine='^[[:space:]]*#[[:space:]]*include[[:space:]]*(<[^>]*>|"[^"]*")'

layerOf() { # path under the root -> its folder in LAYER, empty outside the floors
    local rel="$1" rest
    LAYER=""
    case "$rel" in
        QuillstoneCore/*/* | QuillstoneApp/*/*)
            rest="${rel#*/}"
            rest="${rest%%/*}"
            rank "$rest"
            [ -n "$RANK" ] && LAYER="$rest" ;;
        QuillstoneApp/*) LAYER="QuillstoneApp" ;;
        quillstone-mcp/*) LAYER="quillstone-mcp" ;;
    esac
}

# Each file's place first, then every include of the placed files in one
# pass of grep.
declare -A layerOfFile=()
placed=()
while read -r file; do
    rel="${file#"$root"/}"
    layerOf "$rel"
    if [ -z "$LAYER" ]; then
        # Sources outside the floors would escape the check.
        report "$rel" 0 "" "source outside the layer folders"
        continue
    fi
    rank "$LAYER"
    misplaced=""
    case "$rel" in
        QuillstoneCore/*) [ "$RANK" -lt 10 ] || misplaced="application folder inside the core" ;;
        QuillstoneApp/*/*) [ "$RANK" -ge 10 ] || misplaced="core folder inside the application" ;;
    esac
    if [ -n "$misplaced" ]; then
        report "$rel" 0 "" "$misplaced"
        continue
    fi
    layerOfFile["$rel"]="$LAYER"
    placed+=("$rel")
done < <(sources "$root/QuillstoneCore"; sources "$root/QuillstoneApp"; sources "$root/quillstone-mcp")

if [ "${#placed[@]}" -gt 0 ]; then
    while IFS=: read -r rel line text; do
        [[ "$text" =~ $includeLine ]] || continue
        from="${layerOfFile[$rel]}"
        folderOf "$from" "$rel" "${BASH_REMATCH[1]}"
        check "$from" "$TO"
        [ -n "$REASON" ] && report "$rel" "$line" "${BASH_REMATCH[1]}" "$REASON"
    done < <(cd "$root" && grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' -- "${placed[@]}")
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) run against the layer order"
    exit 1
fi
echo "includes follow platform <- index <- reading <- sharing <- theme <- viewer <- viewmodel <- window, sheets"
