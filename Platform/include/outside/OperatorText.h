/* Texts of operator parameters: the frame-grabber library hands an operator's text value
 * (parameter type code 6) into a caller's buffer of this many bytes, the terminating NUL
 * included, and holds no longer operator text. The acquisition applet reads design texts
 * into buffers of this size. */
#ifndef VEXA_OUTSIDE_OPERATOR_TEXT_H
#define VEXA_OUTSIDE_OPERATOR_TEXT_H

#define VEXA_OPERATOR_TEXT_CAPACITY 1024

#endif /* VEXA_OUTSIDE_OPERATOR_TEXT_H */
