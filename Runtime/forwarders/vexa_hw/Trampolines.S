/* The forwarding exports of the hardware shim (x86-64, System V calling convention).
 *
 * A slot function's parameters are the frame-grabber library's, unknown here, so no export may
 * restate them: each export is a trampoline that checks the record and its slot, puts the
 * record's context word in place of the first argument and enters the slot function with every
 * other register (integer, vector, the vector count in %al) and the stack exactly as the caller
 * set them. Only %r11, which carries no argument, is used on the way.
 *
 * Exports whose result the shim changes (the size getters widen a signed 32-bit result) cannot
 * leave the slot function to return to the caller directly: they keep the caller's return
 * address aside (VexaHwKeepReturnAddress, per thread), call the slot function in the caller's
 * own frame so that stack arguments stay where the caller put them, widen the result and return
 * to the kept address. */
#include "vexa_hw/ExportList.h"

/* Bytes the argument-saving frame takes: %xmm0-%xmm7 (128), %rdi, %rsi, %rdx, %rcx, %r8, %r9,
 * %rax (56), an answer word and padding (16). 8 more than a multiple of 16, so that calls from
 * inside it are aligned. */
#define SAVED_FRAME 200
#define ANSWER_SLOT 184

        .text

.macro EXPORT_ENTRY name
        .globl  \name
        .type   \name, @function
        .p2align 4
\name:
        .cfi_startproc
.endm

.macro EXPORT_END name
        .cfi_endproc
        .size   \name, . - \name
.endm

/* Saves every argument register (and %al) below the return address. */
.macro SAVE_ARGUMENTS
        sub     $SAVED_FRAME, %rsp
        .cfi_adjust_cfa_offset SAVED_FRAME
        movdqu  %xmm0, 0(%rsp)
        movdqu  %xmm1, 16(%rsp)
        movdqu  %xmm2, 32(%rsp)
        movdqu  %xmm3, 48(%rsp)
        movdqu  %xmm4, 64(%rsp)
        movdqu  %xmm5, 80(%rsp)
        movdqu  %xmm6, 96(%rsp)
        movdqu  %xmm7, 112(%rsp)
        mov     %rdi, 128(%rsp)
        mov     %rsi, 136(%rsp)
        mov     %rdx, 144(%rsp)
        mov     %rcx, 152(%rsp)
        mov     %r8, 160(%rsp)
        mov     %r9, 168(%rsp)
        mov     %rax, 176(%rsp)
.endm

.macro RESTORE_ARGUMENTS
        movdqu  0(%rsp), %xmm0
        movdqu  16(%rsp), %xmm1
        movdqu  32(%rsp), %xmm2
        movdqu  48(%rsp), %xmm3
        movdqu  64(%rsp), %xmm4
        movdqu  80(%rsp), %xmm5
        movdqu  96(%rsp), %xmm6
        movdqu  112(%rsp), %xmm7
        mov     128(%rsp), %rdi
        mov     136(%rsp), %rsi
        mov     144(%rsp), %rdx
        mov     152(%rsp), %rcx
        mov     160(%rsp), %r8
        mov     168(%rsp), %r9
        mov     176(%rsp), %rax
        add     $SAVED_FRAME, %rsp
        .cfi_adjust_cfa_offset -SAVED_FRAME
.endm

/* Null record or empty slot: the export's default. Otherwise the slot function is entered in the
 * caller's place and returns to the caller. zero names the argument register forced to 0;
 * context=0 passes the record itself instead of its context word. */
.macro FORWARD_TAIL name, offset, fallback, zero=, context=1
EXPORT_ENTRY \name
        test    %rdi, %rdi
        jz      1f
        mov     \offset(%rdi), %r11
        test    %r11, %r11
        jz      1f
        .if \context
        mov     (%rdi), %rdi
        .endif
        .ifnb \zero
        xor     \zero, \zero
        .endif
        jmp     *%r11
1:
        mov     $\fallback, %rax
        ret
EXPORT_END \name
.endm

/* As FORWARD_TAIL, but the slot's signed 32-bit result is returned widened to 64 bits. */
.macro FORWARD_WIDENED name, offset, fallback
EXPORT_ENTRY \name
        test    %rdi, %rdi
        jz      1f
        cmpq    $0, \offset(%rdi)
        je      1f
        SAVE_ARGUMENTS
        mov     SAVED_FRAME(%rsp), %rdi
        call    VexaHwKeepReturnAddress
        test    %al, %al
        jz      2f
        RESTORE_ARGUMENTS
        mov     \offset(%rdi), %r11
        mov     (%rdi), %rdi
        /* The return address is kept aside: the slot function gets the caller's frame, stack
           arguments in place, and returns here. */
        add     $8, %rsp
        .cfi_undefined rip
        call    *%r11
        movslq  %eax, %rax
        sub     $16, %rsp
        mov     %rax, (%rsp)
        call    VexaHwTakeReturnAddress
        mov     %rax, %r11
        mov     (%rsp), %rax
        add     $16, %rsp
        jmp     *%r11
2:
        /* Nested deeper than the per-thread store holds: the service counts as unavailable. */
        .cfi_def_cfa_offset SAVED_FRAME + 8
        .cfi_restore rip
        add     $SAVED_FRAME, %rsp
        .cfi_adjust_cfa_offset -SAVED_FRAME
1:
        mov     $\fallback, %rax
        ret
EXPORT_END \name
.endm

/* The list's forwarding exports, by result kind. */
#define FORWARD_STATUS FORWARD_TAIL
#define FORWARD_WORD FORWARD_TAIL
#define FORWARD_STATUS64 FORWARD_TAIL
#define DEFINE_FORWARD(ordinal, name, kind, offset, fallback) FORWARD_##kind name, offset, fallback;
#define DEFINE_NOTHING(...)
VEXA_HW_EXPORTS(DEFINE_FORWARD, DEFINE_NOTHING, DEFINE_NOTHING)

/* The exports with rules of their own. */
FORWARD_TAIL VexaRegisterWrite, 0x060, -2130
FORWARD_TAIL VexaRegisterRead, 0x068, -2130
FORWARD_TAIL VexaGetBufferStatus, 0x0a8, -2130, zero=%rdx
FORWARD_TAIL VexaGetDmaTag, 0x0e8, -1, zero=%rcx
FORWARD_TAIL VexaHwOrdinal49, 0x1d8, -2130, context=0

/* VexaGetBoardInfoInt(record, key, ...): without the service -2130 whatever the key; the keys
 * that VexaHwAnswerBoardInfo answers from the record; every other key goes to the service. */
EXPORT_ENTRY VexaGetBoardInfoInt
        test    %rdi, %rdi
        jz      1f
        cmpq    $0, 0x170(%rdi)
        je      1f
        SAVE_ARGUMENTS
        lea     ANSWER_SLOT(%rsp), %rdx
        call    VexaHwAnswerBoardInfo
        test    %al, %al
        jnz     2f
        RESTORE_ARGUMENTS
        mov     0x170(%rdi), %r11
        mov     (%rdi), %rdi
        jmp     *%r11
2:
        .cfi_adjust_cfa_offset SAVED_FRAME
        movslq  ANSWER_SLOT(%rsp), %rax
        add     $SAVED_FRAME, %rsp
        .cfi_adjust_cfa_offset -SAVED_FRAME
        ret
1:
        mov     $-2130, %rax
        ret
EXPORT_END VexaGetBoardInfoInt

        .section .note.GNU-stack, "", @progbits
