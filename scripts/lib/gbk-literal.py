#!/usr/bin/env python3
"""Prints a C++ string literal holding the GBK bytes of each argument, with the text as a comment.

Texts the product shows or stores are GBK; sources stay ASCII-clean by writing them as escapes."""
import sys

def literal(text: str) -> str:
    out, prev_hex = [], False
    for b in text.encode("gbk"):
        c = chr(b)
        if b >= 0x80:
            out.append("\\x%02X" % b)
            prev_hex = True
            continue
        if prev_hex and c in "0123456789abcdefABCDEF":
            out.append('" "')  # keep the escape from swallowing this digit
        out.append({"\\": "\\\\", '"': '\\"'}.get(c, c))
        prev_hex = False
    return '"' + "".join(out) + '"'

for arg in sys.argv[1:]:
    print(f"{literal(arg)}  // {arg}")
