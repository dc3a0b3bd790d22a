#!/usr/bin/env bash
# Includes inside the core run only downwards:
#   platform <- index <- reading <- sharing
# and nothing in the core includes the desktop application. Prints every
# include that breaks the order, with its file and line.
set -u
root="${QUILLSTONE_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
core="$root/QuillstoneCore"

rank() {
    case "$1" in
        platform) echo 0 ;;
        index) echo 1 ;;
        reading) echo 2 ;;
        sharing) echo 3 ;;
        *) echo 99 ;;
    esac
}

check() {
    # $1: folder of the including file, $2: included path; prints a reason when wrong.
    local from="$1" target="$2" to
    case "$target" in
        QuillstoneApp/*|theme/*|viewer/*|viewmodel/*|window/*|sheets/*)
            echo "the core may not include the application"; return ;;
        */*) to="${target%%/*}" ;;
        *) to="$from" ;;
    esac
    local fromRank toRank
    fromRank=$(rank "$from"); toRank=$(rank "$to")
    if [ "$toRank" = 99 ]; then
        echo "not a core folder: $to"
    elif [ "$toRank" -gt "$fromRank" ]; then
        echo "$from may not include $to"
    fi
}

# The checker itself must catch a wrong include.
selftest_failures=0
while read -r from target want; do
    got=$(check "$from" "$target")
    if { [ "$want" = ok ] && [ -n "$got" ]; } || { [ "$want" = bad ] && [ -z "$got" ]; }; then
        echo "checker wrong for $from -> $target (expected $want, got '${got}')"
        selftest_failures=1
    fi
done <<'CASES'
platform platform/Utf8.h ok
platform Utf8.h ok
platform index/VaultCrypto.h bad
platform sharing/HexBytes.h bad
index platform/PdfRect.h ok
index reading/OrtSecureZero.h bad
reading index/OCRLineBox.h ok
reading sharing/AutoUpdateVerifier.h bad
sharing reading/ForensicExporter.h ok
sharing viewer/PdfView.h bad
index QuillstoneApp/main.h bad
CASES
[ "$selftest_failures" = 0 ] || exit 1

failures=0
shopt -s nullglob
for folder in platform index reading sharing; do
    for file in "$core/$folder"/*.h "$core/$folder"/*.cpp "$core/$folder"/*.c; do
        while IFS=: read -r line text; do
            target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
            reason=$(check "$folder" "$target")
            if [ -n "$reason" ]; then
                echo "${file#"$root"/}:$line: #include \"$target\": $reason"
                failures=$((failures + 1))
            fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
    done
done
# Sources outside the four folders would escape the check.
for file in "$core"/*.h "$core"/*.cpp; do
    echo "${file#"$root"/}: core source outside platform/, index/, reading/ and sharing/"
    failures=$((failures + 1))
done

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) run against the layer order"
    exit 1
fi
echo "includes follow platform <- index <- reading <- sharing"
