// The press engine's 8 KB window as the loader's driver leaves it between records: the history
// that a compressed record may match into, and which records of a library enter it.
#pragma once

#include "press/format.h"

#include <cstddef>
#include <cstdint>

// The engine writes byte i of every record at window position i mod 8192, starting each record
// at position 0, and a match reaching before the record's first byte reads the window at that
// position modulo 8192. So the window, read from position 0 up, is the 8192 bytes just before
// the record: position 0 lies 8192 bytes back, position 8191 one byte back.
class LoaderWindow {
  public:
    // Zeros, as the engine's setup leaves it before the first record.
    LoaderWindow();

    // Whether the loader's engine expands the next record, so that its bytes enter the window:
    // not for a stored record (copied around the engine), an "i.exe" at the front (the library
    // search passes over it) or a "w16.exe" among the first three counted records (the driver
    // skips its data).
    bool Expands(const char* name, bool compressed) const;
    // Starts the next record of the library, in library order from its first record (passed-over
    // "i.exe" records at the front included); gives Expands.
    bool StartRecord(const char* name, bool compressed);
    // Bytes of the record started last, from offset `at` of its data. Pieces go in ascending
    // order; a record of 8192 bytes or more may give only its last 8192, which overwrite the rest.
    void Put(uint64_t at, const uint8_t* data, size_t size);
    // StartRecord and Put of the whole record.
    void AddRecord(const char* name, bool compressed, const uint8_t* data, size_t size);

    // PRESS_WINDOW_SIZE bytes, the oldest first.
    const uint8_t* Bytes() const { return window; }

  private:
    uint8_t window[PRESS_WINDOW_SIZE];
    bool atFront = true;    // no record but "i.exe" seen yet
    uint32_t fileIndex = 0; // the loader's index of the next counted record
    bool expanding = false; // the record started last enters the window
};
