// ROSETTE.COM's start-up. DOS loads a .COM at offset 100h with CS, DS, ES
// and SS on its segment. Checked first, in 8086 code: a 386, a VGA, and the
// whole 64 KiB segment for the stack. Then the BSS is zeroed, FS is pointed
// at the video memory, a break is ignored, and the program runs; its
// result is the exit status.

    .code16
    .section .startup, "ax"
    .globl _start
_start:
    cld

    // An 8086 keeps FLAGS bits 12-15 set; a 286 in real mode keeps them clear.
    pushf
    pushf
    pop %ax
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je .Lnot_386
    mov $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    popf
    test $0x7000, %ax
    jz .Lnot_386

    // The video BIOS's display combination: 07h or 08h is a VGA.
    mov $0x1A00, %ax
    int $0x10
    cmp $0x1A, %al
    jne .Lnot_vga
    cmp $0x07, %bl
    je .Lvga
    cmp $0x08, %bl
    jne .Lnot_vga
.Lvga:

    // The stack grows down from the top of the segment towards the BSS, so
    // the memory DOS gave (up to the segment in PSP offset 2) must cover it all.
    mov %ds:2, %ax
    mov %cs, %bx
    sub %bx, %ax
    cmp $0x1000, %ax
    jb .Lno_memory

    movl $0xFFFC, %esp
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb

    mov $0xA000, %ax
    mov %ax, %fs

    // DOS calls INT 23h on a break; DOS restores the vector at the exit.
    mov $0x2523, %ax
    mov $ignore_break, %dx
    int $0x21

    calll rosette_main
    mov $0x4C, %ah
    int $0x21

.Lnot_386:
    mov $not_386, %dx
    mov $not_386_end - not_386, %cx
    jmp .Lrefuse
.Lnot_vga:
    mov $not_vga, %dx
    mov $not_vga_end - not_vga, %cx
    jmp .Lrefuse
.Lno_memory:
    mov $no_memory, %dx
    mov $no_memory_end - no_memory, %cx
.Lrefuse:
    mov $0x40, %ah
    mov $2, %bx  // standard error
    int $0x21
    mov $0x4C01, %ax
    int $0x21

ignore_break:
    iret

not_386: .ascii "rosette: needs a 386 or later\r\n"
not_386_end:
not_vga: .ascii "rosette: needs a VGA\r\n"
not_vga_end:
no_memory: .ascii "rosette: needs 64 KiB of free memory\r\n"
no_memory_end:

    .section .note.GNU-stack, "", @progbits
