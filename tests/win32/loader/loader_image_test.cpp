// ostrel.exe as Windows maps it: the exported WndProc resolves to code, not to a forwarder, the
// image keeps its relocations and asks for ASLR and NX, and it imports no way to run or wait for
// a second thread. The section layout of the loader is our own (loader/win32/sections.ld), so
// these are checked on the real file.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

static std::string LoaderPath;

static const IMAGE_NT_HEADERS32* HeadersOf(HMODULE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

TEST(LoaderImage, ExportsWndProcInItsCodeAndKeepsRelocationsAslrAndNx) {
    HMODULE module = LoadLibraryExA(LoaderPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << LoaderPath << ": error " << GetLastError();
    const IMAGE_NT_HEADERS32* headers = HeadersOf(module);
    const auto base = reinterpret_cast<uintptr_t>(module);

    const auto wndProc = reinterpret_cast<uintptr_t>(GetProcAddress(module, "WndProc"));
    ASSERT_NE(wndProc, 0u);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    bool inCode = false;
    for (int i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        const uintptr_t start = base + section->VirtualAddress;
        if (wndProc >= start && wndProc < start + section->Misc.VirtualSize)
            inCode = (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    }
    EXPECT_TRUE(inCode);

    const WORD wanted = IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
    EXPECT_EQ(headers->OptionalHeader.DllCharacteristics & wanted, wanted);
    EXPECT_GT(headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size, 8u);
    FreeLibrary(module);
}

// The names of the functions the image imports, from every import descriptor.
static std::set<std::string> ImportedNames(HMODULE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_DATA_DIRECTORY& directory =
        HeadersOf(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::set<std::string> names;
    const auto* descriptor =
        reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; descriptor->Name != 0; ++descriptor) {
        const auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA32*>(
            base + (descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk
                                                   : descriptor->FirstThunk));
        for (; thunk->u1.AddressOfData != 0; ++thunk)
            if (!IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal))
                names.insert(reinterpret_cast<const char*>(
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)
                        ->Name));
    }
    return names;
}

// One thread: nothing that starts, signals or waits for another; and the environment comes from
// the system, not from the C runtime's table that its start-up (which the loader skips) fills.
TEST(LoaderImage, ImportsNoThreadCallsAndNoGetenv) {
    HMODULE module = LoadLibraryExA(LoaderPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << LoaderPath << ": error " << GetLastError();
    const std::set<std::string> names = ImportedNames(module);
    EXPECT_EQ(names.count("FlushFileBuffers"), 1u);
    EXPECT_EQ(names.count("GetEnvironmentVariableA"), 1u);
    for (const char* refused :
         {"CreateThread", "_beginthread", "_beginthreadex", "ExitThread", "CreateSemaphoreA",
          "CreateSemaphoreW", "ReleaseSemaphore", "CreateEventA", "SetEvent", "WaitForSingleObject",
          "WaitForMultipleObjects", "getenv"})
        EXPECT_EQ(names.count(refused), 0u) << refused;
    FreeLibrary(module);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS(); // the list needs no loader
    if (argc != 2) {
        fprintf(stderr, "usage: loader_image_tests OSTREL.EXE\n");
        return 2;
    }
    // The path comes from the build as a Unix one; Wine's Z: drive is the root.
    LoaderPath = argv[1];
    if (LoaderPath[0] == '/') LoaderPath = "Z:" + LoaderPath;
    for (char& c : LoaderPath)
        if (c == '/') c = '\\';
    return RUN_ALL_TESTS();
}
