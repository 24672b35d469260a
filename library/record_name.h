// Which record names may be written into the extraction directory. A name chooses a path, so
// anything that could leave the directory or reach a device is refused.
#pragma once

// A name that Windows writes as exactly that file in the directory: not empty, no control byte
// (below 0x20), none of \ / : < > " | ? *, no trailing blank or dot (Windows drops them, so "."
// and ".." are refused too), and not a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9,
// CONIN$, CONOUT$, CLOCK$, with or without an extension, in any case).
bool IsSafeRecordName(const char* name);

// The loader's one comparison of names: equal without regard to the case of ASCII letters.
bool SameNameIgnoringCase(const char* a, const char* b);
// The case that comparison ignores, folded away (ASCII letters in upper case): names it finds
// equal fold to the same text, so a folded name can key a set.
char FoldNameCase(char c);
