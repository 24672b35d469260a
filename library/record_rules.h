// The record rules that the loader applies and the packer judges by: the names that mean
// something to the loader, where in the library they count, and the name each is written under.
#pragma once

#include <cstdint>

inline constexpr char ENGINE_RECORD_NAME[] = "w32.exe";    // the installation engine
inline constexpr char SKIPPED_RECORD_NAME[] = "w16.exe";   // passed over
inline constexpr char INSTALL_DATA_NAME[] = "install.dat"; // the engine takes TEMP as its source
inline constexpr char SPLASH_NAME[] = "flash.bmp";         // beside the executable, or a record
inline constexpr char PASSED_OVER_NAME[] = "i.exe";        // the library search passes over it
inline constexpr char ENGINE_NAME[] = "KORVEXEC.EXE";      // the file the engine is written to

// The last index (counted from LibraryStart) at which each special name counts.
constexpr uint32_t ENGINE_LAST_INDEX = 2; // "w32.exe" and "w16.exe"
constexpr uint32_t SPLASH_LAST_INDEX = 1; // "flash.bmp"

enum class RecordRule {
    Engine,      // "w32.exe" at index 0..2: the runner, extracted as KORVEXEC.EXE
    SkipData,    // "w16.exe" at index 0..2: passed over
    InstallData, // "install.dat": extracted, and the command takes TEMP as its source directory
    Splash,      // "flash.bmp" at index 0..1 while no splash is shown: extracted, then shown
    Plain,       // extracted under its own name
};

// The first rule that applies to a record, in the loader's order.
RecordRule ClassifyRecord(const char* name, uint32_t fileIndex, bool splashPending);

// The file name a record is written under in TEMP (none for a record that is passed over).
const char* RecordOutputName(RecordRule rule, const char* name);
