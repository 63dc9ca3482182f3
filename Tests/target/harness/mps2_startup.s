/* Start-up of the vector program on QEMU's mps2-an386 board (Cortex-M4 with FPU): the vector
 * table at address 0, then stack, FPU grant, .data and .bss, static constructors, main, and the
 * semihosting exit with main's result. Any fault ends the run with a failure. */
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

    .equ CPACR, 0xE000ED88
    .equ CPACR_CP10_CP11_FULL, (0xF << 20)

    .section .isr_vector, "a", %progbits
    .global crosscheck_vectors
crosscheck_vectors:
    .word _estack
    .word crosscheck_reset
    .rept 14
    .word crosscheck_fault
    .endr

    .section .text.crosscheck_reset, "ax", %progbits
    .global crosscheck_reset
    .type crosscheck_reset, %function
crosscheck_reset:
    ldr r0, =_estack
    mov sp, r0
    ldr r0, =CPACR
    ldr r1, [r0]
    orr r1, r1, #CPACR_CP10_CP11_FULL
    str r1, [r0]
    dsb
    isb
    ldr r0, =_sdata
    ldr r1, =_edata
    ldr r2, =_sidata
1:  cmp r0, r1
    bhs 2f
    ldr r3, [r2], #4
    str r3, [r0], #4
    b 1b
2:  ldr r0, =_sbss
    ldr r1, =_ebss
    movs r3, #0
3:  cmp r0, r1
    bhs 4f
    str r3, [r0], #4
    b 3b
4:  bl __libc_init_array
    bl main
    bl crosscheck_exit
    .size crosscheck_reset, .-crosscheck_reset

    .section .text.crosscheck_fault, "ax", %progbits
    .type crosscheck_fault, %function
crosscheck_fault:
    movs r0, #1
    bl crosscheck_exit
    .size crosscheck_fault, .-crosscheck_fault
