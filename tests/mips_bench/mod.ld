/* Layout of a test mod: code, read-only data, data and zero-filled data one after
   another from the mod's address, each 16-byte aligned. Relocations are kept in the
   output (--emit-relocs) so that the symbol file can describe them. */
SECTIONS {
  . = 0x80800000;
  .text : { *(.text .text.*) }
  . = ALIGN(16);
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(16);
  .data : { *(.data .data.* .sdata .sdata.*) }
  . = ALIGN(16);
  .bss : { *(.bss .bss.* .sbss .sbss.* COMMON) }
  /DISCARD/ : { *(.reginfo .MIPS.* .pdr .comment .gnu.attributes .mdebug* .note*) }
}
