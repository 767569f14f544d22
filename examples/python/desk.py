"""The desk sequence in Python with ctypes: open the reader, read the card
number and the holder's record, close the reader, and print the texts."""
import ctypes
import sys

REGION = b"350102"  # the region the reader is opened for
BRANCH = b"0001"    # the desk's branch

# 43 exports are __stdcall on 32-bit Windows (WinDLL), rcw_GetPSAMVersion is
# __cdecl there (CDLL); elsewhere both are the platform's one convention.
if sys.platform == "win32":
    desk = ctypes.WinDLL("rcwclient.dll")
    cdecl = ctypes.CDLL("rcwclient.dll")
else:
    desk = cdecl = ctypes.CDLL("librcwclient.so.1")

c_int, c_char_p = ctypes.c_int, ctypes.c_char_p
word = ctypes.c_void_p  # rcw_word: pointer-sized, takes an int or a buffer


def declare(library, name, *argtypes):
    function = getattr(library, name)
    function.argtypes = argtypes
    function.restype = c_int
    return function


rcw_opendevice = declare(desk, "rcw_opendevice", word, c_int, c_int, c_char_p, word, c_char_p)
rcw_readopencardno_local = declare(desk, "rcw_readopencardno_local", c_char_p, c_char_p, *[word] * 4, c_char_p)
rcw_readopencardinfo_local = declare(desk, "rcw_readopencardinfo_local", c_char_p, c_char_p, *[word] * 14, c_char_p)
rcw_closedevice = declare(desk, "rcw_closedevice", c_char_p, c_char_p)
rcw_GetPSAMVersion = declare(cdecl, "rcw_GetPSAMVersion", word, word)


def text(buffer):
    """The library's texts are code page 936."""
    return buffer.value.decode("cp936")


def check(step, result, msg):
    if result != 0:
        print(f"{step} failed: {result} {text(msg)}")
        sys.exit(1)


def main():
    sys.stdout.reconfigure(encoding="utf-8")
    msg = ctypes.create_string_buffer(1024)  # cleared before every call: some exports append to it

    r = rcw_opendevice(0, 1, 2, REGION, 0, msg)
    check("open", r, msg)
    print(f"open: {r}")

    number, region = ctypes.create_string_buffer(64), ctypes.create_string_buffer(16)
    msg.value = b""
    r = rcw_readopencardno_local(REGION, BRANCH, ctypes.addressof(number), len(number),
                                 ctypes.addressof(region), len(region), msg)
    check("card number", r, msg)
    print(f"card number: {text(number)}")

    sizes = {"name": 32, "sex": 8, "nation": 32, "birth": 16, "id": 32, "address": 128, "phone": 32}
    fields = {key: ctypes.create_string_buffer(size) for key, size in sizes.items()}
    words = [w for f in fields.values() for w in (ctypes.addressof(f), len(f))]
    msg.value = b""
    r = rcw_readopencardinfo_local(REGION, BRANCH, *words, msg)
    check("holder record", r, msg)
    print(f"holder name: {text(fields['name'])}")
    print(f"holder sex: {text(fields['sex'])}")

    version = ctypes.create_string_buffer(32)
    r = rcw_GetPSAMVersion(ctypes.addressof(version), len(version))
    print(f"PSAM version: {r} {text(version)}")

    info = ctypes.create_string_buffer(512)
    msg.value = b""
    r = rcw_closedevice(info, msg)
    check("close", r, msg)
    print(f"close: {r} {text(info)}")


if __name__ == "__main__":
    main()
