/* The layout of ostrel.exe: ld's own layout for a program, less the sections that the loader
   never fills (it starts without the C runtime's start-up files, nor has TLS or constructors),
   and with its constants in the export section. Each section is padded to the 512 bytes of the
   file alignment; the export table of the one exported function (WndProc) is less than 100 bytes
   and would waste most of its own.
   ld takes the export directory from the output section named .edata (its start and size) and
   the import directory from the one named .idata, so the constants join .edata after the export
   table, which must come first. The directory's size then spans the constants too; that only
   matters for an exported address inside it, which Windows would take for a forwarder, and
   WndProc lies in .text. .rsrc and .reloc stay last and in that order: ostrel-pack rewrites the
   resources of a setup's copy of the loader and moves the relocations behind them. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
  }
  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .idata BLOCK(__section_alignment__) :
  {
    /* The import descriptors first, then the zeros that end them, the lookup tables, the
       address table, and the names. */
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    KEEP (SORT(*)(.idata$5))
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
