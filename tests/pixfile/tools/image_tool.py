"""Reads and writes images with PIL for the image-file library's tests.

pixels FILE MODE     prints the image's pixels converted to MODE (L or RGB) as hexadecimal,
                     rows top down, after a line "WIDTH HEIGHT ORIGINAL-MODE".
save FORMAT MODE WIDTH HEIGHT RAW OUT [OPTION=VALUE...]
                     builds an image of MODE from the bytes of RAW (PIL's own packing) and saves
                     it as FORMAT, passing the options to PIL's save.
"""
import sys

from PIL import Image


def pixels(path, mode):
    image = Image.open(path)
    image.load()
    print(image.size[0], image.size[1], image.mode)
    print(image.convert(mode).tobytes().hex())


def save(fmt, mode, width, height, raw, out, *options):
    with open(raw, "rb") as stream:
        data = stream.read()
    image = Image.frombytes(mode, (int(width), int(height)), data)
    kwargs = dict(option.split("=", 1) for option in options)
    image.save(out, format=fmt, **kwargs)


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    {"pixels": pixels, "save": save}[command](*arguments)
