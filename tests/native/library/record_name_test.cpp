// Which record names may become files in the extraction directory.
#include "library/record_name.h"

#include <gtest/gtest.h>

TEST(IsSafeRecordName, RefusesNamesThatLeaveTheDirectoryOrReachADevice) {
    const char* const refused[] = {
        "",    ".",       "..",   "a\\b", "\\",       "..\\up.exe", "a/b",      "/etc", "c:x",
        "C:",  "x:",      "CON",  "con",  "Con.txt",  "PRN",        "prn.x.y",  "AUX",  "aux.",
        "NUL", "nul.dll", "COM1", "com9", "Com5.log", "LPT1",       "lpt9.TXT", "CON ", "nul .txt",
    };
    for (const char* name : refused) EXPECT_FALSE(IsSafeRecordName(name)) << '"' << name << '"';
}

TEST(IsSafeRecordName, KeepsOrdinaryNamesThatOnlyResembleDevices) {
    const char* const kept[] = {
        "W32.EXE", "flash.bmp", "a",    ".hidden",  "a.b.c",     "CONFIG.SYS",
        "CONS",    "xCON",      "NULL", "AUXI.DAT", "COM0",      "COM10",
        "LPT0",    "LPT",       "COM",  "PRN1",     "con_1.txt", "i.exe",
    };
    for (const char* name : kept) EXPECT_TRUE(IsSafeRecordName(name)) << '"' << name << '"';
}

// Names that reached CreateFile and failed there after earlier records were written: Windows
// takes none of them as a file of that name.
TEST(IsSafeRecordName, RefusesNamesThatWindowsDoesNotWriteAsGiven) {
    const char* const refused[] = {
        "a\x01.txt", "\x1f",   "tab\tx",  "a\nb",   "a<b",        "a>b",       "say\"hi\"", "a|b",
        "a?.txt",    "*.*",    "a*",      "name.",  "name ",      "name.txt.", "...",       " ",
        "a. ",       "CONIN$", "conout$", "Clock$", "CONIN$.txt", "clock$ .x",
    };
    for (const char* name : refused) EXPECT_FALSE(IsSafeRecordName(name)) << '"' << name << '"';
    const char* const kept[] = {
        "a b.txt", " lead", "a.b c",        "$",    "CONIN",   "CONIN$$", "xCLOCK$", "CLOCK",
        "~$a",     "a\x7f", "\x80\xff.dat", "it's", "a=b,c;d", "[x]",
    };
    for (const char* name : kept) EXPECT_TRUE(IsSafeRecordName(name)) << '"' << name << '"';
}
