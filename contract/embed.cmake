# Script mode: cmake -DINPUT=<file> -DOUTPUT=<file.inc> -P embed.cmake
# Writes the file's bytes as the initialiser of a char array, NUL-terminated:
# a string literal this long is more than compilers must accept.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "(..)" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT} "{\n${bytes}'\\0'}\n")
