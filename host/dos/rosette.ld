/* ROSETTE.COM: one segment, the image from offset 100h, then the BSS, then
   the stack from the top of the segment down. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest the stack goes is about 10 KiB (the program's state lives on it). */
stack_reserve = 0x4000;

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.startup)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs static constructors in a .COM. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.* .fini_array .fini_array.* .dtors .dtors.*) }
    /* What a dynamic link would need: the build fails if any of it is not empty. */
    .got : { *(.got .got.plt .igot.plt .iplt) }
    .rel : { *(.rel.*) }
    .bss (NOLOAD) : ALIGN(4) { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(2); __bss_end = .; }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors or destructors: nothing would run them in a .COM")
ASSERT(SIZEOF(.got) + SIZEOF(.rel) == 0, "a global offset table or relocations: a .COM has no loader")
ASSERT(__bss_end + stack_reserve <= 0xFFFC, "the program leaves too little room for its stack in 64 KiB")
