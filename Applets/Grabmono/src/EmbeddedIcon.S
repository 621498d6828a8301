/* The applet's icon (resources/Grabmono.png, a 32 x 32 RGBA picture) as read-only data of the
 * library. */
    .section .rodata.grabmono_icon, "a"
    .globl grabmono_icon_begin
    .hidden grabmono_icon_begin
    .type grabmono_icon_begin, @object
grabmono_icon_begin:
    .incbin "Grabmono.png"
    .globl grabmono_icon_end
    .hidden grabmono_icon_end
grabmono_icon_end:
    .size grabmono_icon_begin, grabmono_icon_end - grabmono_icon_begin
    .section .note.GNU-stack, "", @progbits
