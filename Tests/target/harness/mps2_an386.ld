/* The vector program on QEMU's mps2-an386: code and constants in the code SRAM at 0, data in the
 * SRAM at 0x20000000. */
ENTRY(crosscheck_reset)

MEMORY
{
    CODE (rx)  : ORIGIN = 0x00000000, LENGTH = 4M
    RAM  (xrw) : ORIGIN = 0x20000000, LENGTH = 256K
}

_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    .isr_vector : { KEEP(*(.isr_vector)) } >CODE
    .text :
    {
        *(.text*)
        KEEP(*(.init))
        KEEP(*(.fini))
    } >CODE
    .rodata : { . = ALIGN(4); *(.rodata*) . = ALIGN(4); } >CODE
    .ARM.extab : { *(.ARM.extab*) } >CODE
    .ARM : { __exidx_start = .; *(.ARM.exidx*) __exidx_end = .; } >CODE
    .preinit_array :
    {
        PROVIDE_HIDDEN(__preinit_array_start = .);
        KEEP(*(.preinit_array*))
        PROVIDE_HIDDEN(__preinit_array_end = .);
    } >CODE
    .init_array :
    {
        PROVIDE_HIDDEN(__init_array_start = .);
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array*))
        PROVIDE_HIDDEN(__init_array_end = .);
    } >CODE
    .fini_array :
    {
        PROVIDE_HIDDEN(__fini_array_start = .);
        KEEP(*(SORT(.fini_array.*)))
        KEEP(*(.fini_array*))
        PROVIDE_HIDDEN(__fini_array_end = .);
    } >CODE

    _sidata = LOADADDR(.data);
    .data : { . = ALIGN(4); _sdata = .; *(.data*) . = ALIGN(4); _edata = .; } >RAM AT> CODE
    .bss (NOLOAD) :
    {
        . = ALIGN(4); _sbss = .; *(.bss*) *(COMMON) . = ALIGN(4); _ebss = .;
        PROVIDE(end = .);
        PROVIDE(_end = .);
    } >RAM
}
