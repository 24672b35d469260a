#!/usr/bin/env bash
# Runs a Win32 test program under Wine for ctest, with its exit status. Wine writes the program's
# line ends as CR LF; the case list that ctest's GoogleTest discovery reads goes without the CR.
set -o pipefail
for argument; do
    if [ "$argument" = --gtest_list_tests ]; then
        wine "$@" | tr -d '\r'
        exit
    fi
done
exec wine "$@"
