/* The applet's hardware image (Grabmono.kel, written into the build tree before the applet is
 * built) as read-only data of the library. */
    .section .rodata.grabmono_image, "a"
    .balign 16
    .globl grabmono_image_begin
    .hidden grabmono_image_begin
    .type grabmono_image_begin, @object
grabmono_image_begin:
    .incbin "Grabmono.kel"
    .globl grabmono_image_end
    .hidden grabmono_image_end
grabmono_image_end:
    .size grabmono_image_begin, grabmono_image_end - grabmono_image_begin
    .section .note.GNU-stack, "", @progbits
