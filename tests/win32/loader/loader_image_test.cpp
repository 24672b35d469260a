// ostrel.exe as Windows maps it: the exported WndProc resolves to code, not to a forwarder, and
// the image keeps its relocations and asks for ASLR and NX. The section layout of the loader is
// our own (loader/win32/sections.ld), so these are checked on the real file.
#include <windows.h>

#include <gtest/gtest.h>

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
